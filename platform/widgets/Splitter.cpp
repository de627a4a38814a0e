/*
 * Resizes one neighbour pane against the fill pane, whose size absorbs the difference. A press on
 * a handle records the mouse position and the pane sizes; moves only place the rubber band, and
 * the release applies the result. Both steps go through sizesAfterDrag(), so the line shows where
 * the handle will land.
 */
#include "platform/widgets/Splitter.h"

#include <algorithm>

#include <QMouseEvent>

namespace kelvaro {

// With sizes 200 and 400 and a minimum of 30, the limit is 570: a drag of +500 gives 570, and one
// of -180 gives 20, which collapses to 0.
int SplitSize(int oldSize, int delta, int fillSize, int minSize) {
  const int maxSize = oldSize + fillSize - minSize;
  int size = std::clamp(oldSize + delta, 0, std::max(maxSize, 0));
  return size <= minSize ? 0 : size;
}

Splitter::Splitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  setOpaqueResize(false);
  setChildrenCollapsible(true);
}

Splitter::Splitter(QWidget* parent) : Splitter(Qt::Horizontal, parent) {}

void Splitter::addPane(QWidget* pane, bool fill) {
  addWidget(pane);
  preparePane(count() - 1, fill);
}

void Splitter::setFillPane(int fill) {
  for (int i = 0; i < count(); ++i) preparePane(i, i == fill);
}

void Splitter::preparePane(int index, bool fill) {
  // An explicit minimum overrides the pane's own hint, so that only the drag
  // rule decides how small it gets.
  QWidget* pane = widget(index);
  if (orientation() == Qt::Horizontal)
    pane->setMinimumWidth(kMinSize);
  else
    pane->setMinimumHeight(kMinSize);
  setCollapsible(index, true);
  setStretchFactor(index, fill ? 1 : 0);
  if (fill) fill_ = index;
}

QList<int> Splitter::sizesAfterDrag(const QList<int>& from, int handle, int delta) const {
  QList<int> to = from;
  const int n = neighbourOf(handle);
  // Without a fill pane, or with a handle that matches no pane, the sizes come back unchanged.
  if (fill_ < 0 || n < 0 || n >= to.size() || fill_ >= to.size()) return to;
  // A neighbour before the handle grows as the mouse moves right or down; one after it shrinks.
  const int grow = n < handle ? delta : -delta;
  const int size = SplitSize(from[n], grow, from[fill_], kMinSize);
  to[fill_] = from[fill_] + from[n] - size;
  to[n] = size;
  return to;
}

int Splitter::handlePosition(const QList<int>& sizes, int handle) const {
  int pos = 0;
  // Handles between the panes count too: sizes 100 and 200 with a handle width of 5 put handle 2
  // at 305.
  for (int i = 0; i < handle && i < sizes.size(); ++i) pos += sizes[i] + (i > 0 ? handleWidth() : 0);
  return pos;
}

QSplitterHandle* Splitter::createHandle() { return new SplitterHandle(orientation(), this); }

SplitterHandle::SplitterHandle(Qt::Orientation orientation, Splitter* parent)
    : QSplitterHandle(orientation, parent), splitter_(parent) {}

int SplitterHandle::handleIndex() const {
  // Handle 0 is skipped, as QSplitter keeps it hidden.
  for (int i = 1; i < splitter_->count(); ++i)
    if (splitter_->handle(i) == this) return i;
  return -1;
}

int SplitterHandle::mousePos(QMouseEvent* event) const {
  const QPoint p = mapTo(splitter_, event->position().toPoint());
  return orientation() == Qt::Horizontal ? p.x() : p.y();
}

void SplitterHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  start_ = mousePos(event);
  // Every later step measures from these sizes, so moves do not add up.
  startSizes_ = splitter_->sizes();
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const int index = handleIndex();
  const QList<int> sizes = splitter_->sizesAfterDrag(startSizes_, index, mousePos(event) - start_);
  splitter_->setRubberBand(splitter_->handlePosition(sizes, index));
}

void SplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  // A negative position hides the rubber band.
  splitter_->setRubberBand(-1);
  splitter_->setSizes(
      splitter_->sizesAfterDrag(startSizes_, handleIndex(), mousePos(event) - start_));
}

}  // namespace kelvaro
