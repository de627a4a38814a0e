#pragma once

#include <QSplitter>
#include <QSplitterHandle>

namespace kelvaro {

// The size the dragged neighbour gets: its old size plus the drag, at most
// what leaves the fill pane minSize, at least 0; minSize or less collapses it.
int SplitSize(int oldSize, int delta, int fillSize, int minSize);

// A splitter with one fill pane that takes up window resizes. Dragging a
// handle resizes the pane on the handle's other side (its neighbour) when the
// mouse button is released; a line follows the mouse meanwhile. A neighbour
// is either collapsed or larger than kMinSize, and can be dragged open again.
class Splitter : public QSplitter {
  Q_OBJECT
 public:
  static constexpr int kMinSize = 30;

  Splitter(Qt::Orientation orientation, QWidget* parent = nullptr);
  // Horizontal; as a window's form makes it, with the panes added afterwards.
  explicit Splitter(QWidget* parent = nullptr);

  // Adds a pane; the fill pane stretches with the window.
  void addPane(QWidget* pane, bool fill = false);
  // Makes the panes already added follow the drag rule, with pane `fill` as
  // the one that takes up window resizes.
  void setFillPane(int fill);
  int fillIndex() const { return fill_; }

  // The pane that handle number `handle` (1 .. count()-1) resizes.
  int neighbourOf(int handle) const { return handle <= fill_ ? handle - 1 : handle; }
  // The sizes after dragging handle `handle` by delta pixels (positive: right
  // or down) from the sizes `from`.
  QList<int> sizesAfterDrag(const QList<int>& from, int handle, int delta) const;
  // The handle's position for the given sizes, in this widget's coordinates.
  int handlePosition(const QList<int>& sizes, int handle) const;

 protected:
  QSplitterHandle* createHandle() override;

 private:
  friend class SplitterHandle;
  void preparePane(int index, bool fill);
  int fill_ = -1;
};

class SplitterHandle : public QSplitterHandle {
  Q_OBJECT
 public:
  SplitterHandle(Qt::Orientation orientation, Splitter* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int handleIndex() const;
  int mousePos(QMouseEvent* event) const;

  Splitter* splitter_;
  bool dragging_ = false;
  int start_ = 0;
  QList<int> startSizes_;
};

}  // namespace kelvaro
