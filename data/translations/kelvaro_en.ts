<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>EngineText</name>
        <message>
            <source>缩略图生成:%1</source>
            <translation>Made: %1</translation>
        </message>
        <message>
            <source>缩略图失败：%1只能缩小！</source>
            <translation>Not made: %1 (a thumbnail can only be smaller)</translation>
        </message>
        <message>
            <source>缩略图已存在:%1</source>
            <translation>Already there: %1</translation>
        </message>
        <message>
            <source>原文件已移到回收站:%1</source>
            <translation>Moved the file that was there to the trash: %1</translation>
        </message>
        <message numerus="yes">
            <source>已停止:剩余%n张图片未生成</source>
            <translation>
                <numerusform>Stopped: %n picture not made</numerusform>
                <numerusform>Stopped: %n pictures not made</numerusform>
            </translation>
        </message>
        <message>
            <source>没有任何jpg图片需要生成缩略图!</source>
            <translation>There are no JPEG pictures to make thumbnails of.</translation>
        </message>
        <message>
            <source>保存于同目录下，请输入前缀以区分原图!</source>
            <translation>The thumbnails go beside the originals: enter a prefix to tell them apart.</translation>
        </message>
        <message>
            <source>前缀不能包含“/”!</source>
            <translation>The prefix cannot contain “/”.</translation>
        </message>
        <message>
            <source>请选择保存目录!</source>
            <translation>Choose the folder to save the thumbnails in.</translation>
        </message>
        <message>
            <source>源目录和目标目录相同!</source>
            <translation>The source and destination folders are the same.</translation>
        </message>
        <message>
            <source>未选择jpg文件!</source>
            <translation>No JPEG file is selected.</translation>
        </message>
        <message>
            <source>请输入数字！</source>
            <translation>Enter a number.</translation>
        </message>
        <message>
            <source>本程序只提供缩小图片功能！</source>
            <translation>This program only makes pictures smaller.</translation>
        </message>
        <message>
            <source>最大尺寸为1000！</source>
            <translation>The largest size is 1000.</translation>
        </message>
        <message>
            <source>最小尺寸为1！</source>
            <translation>The smallest size is 1.</translation>
        </message>
    </context>
    <context>
        <name>FolderTree</name>
        <message>
            <source>桌面</source>
            <translation>Desktop</translation>
        </message>
        <message>
            <source>计算机</source>
            <translation>Computer</translation>
        </message>
    </context>
    <context>
        <name>FormAbout</name>
        <message>
            <source>关于</source>
            <translation>About</translation>
        </message>
        <message>
            <source>Kelvaro</source>
            <translation>Kelvaro</translation>
        </message>
        <message>
            <source>主页:</source>
            <translation>Home page:</translation>
        </message>
        <message>
            <source>邮箱:</source>
            <translation>Email:</translation>
        </message>
        <message>
            <source>说明</source>
            <translation>Description</translation>
        </message>
        <message>
            <source>说明:
    制作图片缩略图的工具.
    支持5种缩略图制作方式.
    可以批量自动生成.
    仅支持JPG/JPEG图像。</source>
            <translation>Description:
    Makes thumbnails of pictures.
    Five ways to size them.
    A whole folder in one go.
    JPG/JPEG pictures only.</translation>
        </message>
        <message>
            <source>关闭</source>
            <translation>Close</translation>
        </message>
    </context>
    <context>
        <name>FormMain</name>
        <message>
            <source>设置</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>关于</source>
            <translation>About</translation>
        </message>
        <message>
            <source>主页</source>
            <translation>Home page</translation>
        </message>
        <message>
            <source>文件夹</source>
            <translation>Folders</translation>
        </message>
        <message>
            <source>JPG文件</source>
            <translation>JPG files</translation>
        </message>
        <message>
            <source>图片预览</source>
            <translation>Preview</translation>
        </message>
        <message>
            <source>图片尺寸</source>
            <translation>Picture size</translation>
        </message>
        <message>
            <source>缩略图生成规则</source>
            <translation>Thumbnail size</translation>
        </message>
        <message>
            <source>按比例缩小</source>
            <translation>By percentage</translation>
        </message>
        <message>
            <source>%</source>
            <translation>%</translation>
        </message>
        <message>
            <source>按高度比例</source>
            <translation>By height</translation>
        </message>
        <message>
            <source>像素</source>
            <translation>pixels</translation>
        </message>
        <message>
            <source>按宽度比例</source>
            <translation>By width</translation>
        </message>
        <message>
            <source>自定义</source>
            <translation>Exact size</translation>
        </message>
        <message>
            <source>高度</source>
            <translation>Height</translation>
        </message>
        <message>
            <source>宽度</source>
            <translation>Width</translation>
        </message>
        <message>
            <source>指定高、宽最大值按比率</source>
            <translation>Fit within</translation>
        </message>
        <message>
            <source>高度最大值</source>
            <translation>Max height</translation>
        </message>
        <message>
            <source>宽度最大值</source>
            <translation>Max width</translation>
        </message>
        <message>
            <source>缩略图命名设置</source>
            <translation>Thumbnail names</translation>
        </message>
        <message>
            <source>当前目录，原文件名前加字符:</source>
            <translation>Same folder, name prefixed with:</translation>
        </message>
        <message>
            <source>自定义路径，保持原文件名</source>
            <translation>Another folder, same name</translation>
        </message>
        <message>
            <source>选择文件夹</source>
            <translation>Choose folder</translation>
        </message>
        <message>
            <source>生成当前图片缩略图</source>
            <translation>Make thumbnail of this picture</translation>
        </message>
        <message>
            <source>批量生成当前目录图片缩略图</source>
            <translation>Make thumbnails of all pictures in the folder</translation>
        </message>
        <message>
            <source>处理信息</source>
            <translation>Log</translation>
        </message>
        <message>
            <source>进度</source>
            <translation>Progress</translation>
        </message>
    </context>
    <context>
        <name>FormSettings</name>
        <message>
            <source>设置</source>
            <translation>Settings</translation>
        </message>
        <message>
            <source>按EXIF方向旋转</source>
            <translation>Rotate by EXIF orientation</translation>
        </message>
        <message>
            <source>缩小方式</source>
            <translation>Resampling</translation>
        </message>
        <message>
            <source>取样</source>
            <translation>Sampling</translation>
        </message>
        <message>
            <source>平均</source>
            <translation>Average</translation>
        </message>
        <message>
            <source>颜色配置文件</source>
            <translation>Color profile</translation>
        </message>
        <message>
            <source>不保留</source>
            <translation>Discard</translation>
        </message>
        <message>
            <source>保留</source>
            <translation>Keep</translation>
        </message>
        <message>
            <source>转为sRGB</source>
            <translation>Convert to sRGB</translation>
        </message>
        <message>
            <source>质量</source>
            <translation>Quality</translation>
        </message>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
    </context>
    <context>
        <name>ShellFolderDialog</name>
        <message>
            <source>文件夹</source>
            <translation>Folders</translation>
        </message>
    </context>
    <context>
        <name>ShellTreeView</name>
        <message>
            <source>打开</source>
            <translation>Open</translation>
        </message>
        <message>
            <source>重命名</source>
            <translation>Rename</translation>
        </message>
        <message>
            <source>刷新</source>
            <translation>Refresh</translation>
        </message>
    </context>
    <context>
        <name>TFormMain</name>
        <message>
            <source>分隔条：文件夹与JPG文件</source>
            <translation>Divider: folders and JPG files</translation>
        </message>
        <message>
            <source>分隔条：JPG文件与图片预览</source>
            <translation>Divider: JPG files and preview</translation>
        </message>
        <message>
            <source>分隔条：浏览区与设置区</source>
            <translation>Divider: browser and settings</translation>
        </message>
        <message>
            <source>无法重命名文件夹“%1”: </source>
            <translation>Cannot rename the folder “%1”: </translation>
        </message>
        <message>
            <source>名称“%1”无效。</source>
            <translation>“%1” is not a valid name.</translation>
        </message>
        <message>
            <source>已有名为“%1”的文件或文件夹。</source>
            <translation>There is already a file or folder named “%1”.</translation>
        </message>
        <message>
            <source>没有权限。(%1)</source>
            <translation>Permission denied. (%1)</translation>
        </message>
        <message>
            <source>尺寸:%1x%2</source>
            <translation>Size: %1x%2</translation>
        </message>
    </context>
    <context>
        <name>WindowRun</name>
        <message>
            <source>%1/%2 · 按Esc停止</source>
            <translation>%1/%2 · Press Esc to stop</translation>
        </message>
    </context>
</TS>
