#pragma once

#include <QString>
#include <QTreeView>

namespace kelvaro {

// The folder tree: the desktop's namespace from the Desktop node down.
class ShellTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit ShellTreeView(QWidget* parent = nullptr);
  ~ShellTreeView() override;

  // The tree path of the selected node: a folder's path without trailing
  // separator, "/" for the root, the desktop directory for the Desktop node,
  // the display name of a node without a file-system path, empty for none.
  QString path() const;

  // Expands and selects the Desktop node (emits changed()).
  void selectDesktop();

 signals:
  // The selected node changed.
  void changed();
};

}  // namespace kelvaro
