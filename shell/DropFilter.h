#pragma once

#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QWidget>

namespace transmuto::shell {

// Watches a web view for files dropped from the desktop. A drop of local files is taken away
// from Chromium (which would navigate to the file) and reported with the full paths and the drop
// position. WebEngine swaps the child widget that receives input, so the filter follows every
// child that is added.
class DropFilter : public QObject {
  Q_OBJECT
 public:
  explicit DropFilter(QWidget* view);

 signals:
  void filesDropped(const QStringList& paths, const QPoint& position);
  // Local files are dragged over the view at `position` (in the view's coordinates).
  void filesDragged(QPoint position);
  void dragLeft();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QObject* object);
  QPoint toView(QObject* watched, QPoint pos) const;
  QWidget* view_;
};

// The local file paths of a drop, or an empty list when it carries none.
QStringList LocalPathsOf(const QMimeData* mime);

}  // namespace transmuto::shell
