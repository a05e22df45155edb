/*
 * Installs one event filter on a view and on every widget beneath it, including widgets added
 * later. It takes drags and drops that carry local files away from the widgets they were aimed at
 * and reports them as signals. Positions are mapped from the child widget that got the event into
 * the view's coordinates. Drags without local files pass through untouched.
 */
#include "shell/DropFilter.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace transmuto::shell {

QStringList LocalPathsOf(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    // Non-local URLs are dropped, so a drop mixing web links and files reports only the files, and
    // a drop of links only counts as empty.
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

DropFilter::DropFilter(QWidget* view) : QObject(view), view_(view) { watch(view); }

void DropFilter::watch(QObject* object) {
  object->installEventFilter(this);
  // Recurses through widget children only, since plain QObject children never receive drag events.
  for (QObject* child : object->children()) {
    if (child->isWidgetType()) watch(child);
  }
}

QPoint DropFilter::toView(QObject* watched, QPoint pos) const {
  if (auto* w = qobject_cast<QWidget*>(watched); w != nullptr && w != view_) {
    // Events arrive in the coordinates of the child that got them. For a child placed at (5, 5)
    // inside the view, a point (10, 10) becomes (15, 15).
    return w->mapTo(view_, pos);
  }
  return pos;
}

bool DropFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watch(child);
      // Returning false lets the child's own handling of the event go on.
      return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (LocalPathsOf(drag->mimeData()).isEmpty()) return false;
      // Accepting a drag is what lets the drop follow, and returning true keeps the event from the
      // child widget.
      drag->acceptProposedAction();
      emit filesDragged(toView(watched, drag->position().toPoint()));
      return true;
    }
    case QEvent::DragLeave:
      emit dragLeft();
      // The leave is passed on as well, so the child still sees the drag end.
      return false;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = LocalPathsOf(drop->mimeData());
      // A drop without local files is left to the widget unchanged.
      if (paths.isEmpty()) return false;
      drop->acceptProposedAction();
      emit filesDropped(paths, toView(watched, drop->position().toPoint()));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace transmuto::shell
