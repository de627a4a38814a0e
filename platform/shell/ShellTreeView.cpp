#include "platform/shell/ShellTreeView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace kelvaro {

namespace {

// Fills a name's editor once: the model reports changes to a node (whether
// it has subfolders, found out meanwhile) while its new name is typed, and
// those must not put the old name back.
class NameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (editor->property(kFilled).toBool()) return;
    editor->setProperty(kFilled, true);
    QStyledItemDelegate::setEditorData(editor, index);
  }

 private:
  static constexpr const char* kFilled = "kelvaroFilled";
};

}  // namespace

ShellTreeView::ShellTreeView(QWidget* parent) : ShellTreeView(FolderTreeModel::Options{}, parent) {}

ShellTreeView::ShellTreeView(FolderTreeModel::Options options, QWidget* parent)
    : QTreeView(parent), model_(new FolderTreeModel(options, this)) {
  setModel(model_);
  setItemDelegate(new NameDelegate(this));
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::EditKeyPressed);
  setUniformRowHeights(true);
  setIconSize(QSize(16, 16));
  // The selection stays visible when the tree loses the focus.
  QPalette pal = palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
               pal.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(pal);

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ShellTreeView::changed);
  // A node's children are read when it is first expanded, also while the
  // view is hidden or the node is out of sight.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (model_->canFetchMore(index)) model_->fetchMore(index);
  });
  // Queued: a box opened while the editor is closing would commit it again.
  connect(model_, &FolderTreeModel::renameFailed, this, &ShellTreeView::renameFailed,
          Qt::QueuedConnection);
  connect(model_, &FolderTreeModel::renamed, this, [this](const QModelIndex& index) {
    // The selected folder (or one above it) moved: its tree path changed.
    const QModelIndex sel = selectedNode();
    for (QModelIndex i = sel; i.isValid(); i = i.parent())
      if (i == index) {
        emit changed();
        break;
      }
  });
}

ShellTreeView::~ShellTreeView() = default;

QModelIndex ShellTreeView::selectedNode() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? QModelIndex() : rows.front();
}

QString ShellTreeView::fileSystemPath() const { return model_->fileSystemPath(selectedNode()); }

QByteArray ShellTreeView::nativePath() const { return model_->nativeTreePath(selectedNode()); }

QByteArray ShellTreeView::nativeFileSystemPath() const {
  return model_->nativePath(selectedNode());
}

void ShellTreeView::selectDesktop() {
  const QModelIndex desktop = model_->desktopIndex();
  expand(desktop);
  setCurrentIndex(desktop);
  selectionModel()->select(desktop, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ShellTreeView::selectNativePath(const QByteArray& path) {
  const QModelIndex node = model_->indexForNativePath(path);
  if (!node.isValid()) return false;
  for (QModelIndex i = node.parent(); i.isValid(); i = i.parent()) expand(i);
  setCurrentIndex(node);
  selectionModel()->select(node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(node);
  return true;
}

void ShellTreeView::setOpenUrlHandler(std::function<bool(const QUrl&)> handler) {
  openUrl_ = std::move(handler);
}

std::unique_ptr<QMenu> ShellTreeView::createContextMenu(const QModelIndex& index) {
  auto menu = std::make_unique<QMenu>(this);
  const QPersistentModelIndex node(index);
  // The context named, not tr()'s: lupdate cannot tell that one's namespace.
  QAction* open = menu->addAction(QCoreApplication::translate("ShellTreeView", "打开"), this,
                                  [this, node] { openFolder(node); });
  open->setEnabled(!model_->fileSystemPath(index).isEmpty());
  QAction* rename = menu->addAction(QCoreApplication::translate("ShellTreeView", "重命名"), this,
                                    [this, node] { renameFolder(node); });
  rename->setEnabled(model_->canRename(index));
  menu->addSeparator();
  menu->addAction(QCoreApplication::translate("ShellTreeView", "刷新"), this,
                  [this, node] { refreshFolder(node); });
  return menu;
}

void ShellTreeView::openFolder(const QModelIndex& index) {
  const QByteArray folder = model_->nativePath(index);
  if (folder.isEmpty()) return;
  // Percent-encoded from the bytes: a name that is not UTF-8 stays as on disk.
  const QUrl url = QUrl::fromEncoded("file://" + folder.toPercentEncoding("/"), QUrl::StrictMode);
  if (openUrl_)
    openUrl_(url);
  else
    QDesktopServices::openUrl(url);
}

void ShellTreeView::renameFolder(const QModelIndex& index) {
  if (!index.isValid() || !model_->canRename(index)) return;
  scrollTo(index);
  edit(index);
}

void ShellTreeView::refreshFolder(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Keep the selection on the same folder when it lies below the node.
  const QModelIndex sel = selectedNode();
  bool below = false;
  for (QModelIndex i = sel.parent(); i.isValid() && !below; i = i.parent()) below = i == index;
  const QByteArray selected = below ? model_->nativePath(sel) : QByteArray();
  const bool wasExpanded = isExpanded(index);
  model_->refresh(index);
  if (wasExpanded) {
    collapse(index);
    expand(index);
  }
  if (below && !(!selected.isEmpty() && selectNativePath(selected))) {
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void ShellTreeView::mousePressEvent(QMouseEvent* event) {
  // A right click leaves the selection where it is.
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
}

void ShellTreeView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (!index.isValid()) return;
  std::unique_ptr<QMenu> menu = createContextMenu(index);
  menu->exec(event->globalPos());
}

}  // namespace kelvaro
