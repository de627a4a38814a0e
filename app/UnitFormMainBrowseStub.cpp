// Stand-ins for the browser handlers, compiled only while
// UnitFormMainBrowse.cpp does not exist yet.
#include "app/UnitFormMain.h"

void TFormMain::ShellTreeView1Change() {}
void TFormMain::FileListBox1Change() {}
void TFormMain::ReadTreeFolder() {}
