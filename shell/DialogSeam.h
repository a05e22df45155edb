#pragma once

#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace transmuto::shell {

// Replaces the native dialogs in tests. TRANSMUTO_TEST_DIALOGS holds a JSON array of answers,
// used in order by the dialogs as they open: a list of paths answers "Select Files", a text
// answers "Select Output Directory", null is a cancel, and {"error": "..."} a failing dialog.
// Without the variable nothing changes.
class DialogSeam {
 public:
  struct Failure {
    QString message;
  };
  using Answer = std::variant<std::monostate, QStringList, QString, Failure>;

  // Reads the queue from the environment once; inactive when the variable is unset.
  static DialogSeam& Instance();
  explicit DialogSeam(const QByteArray& json);

  bool active() const { return active_; }
  // The next queued answer; a cancel once the queue is empty.
  Answer Next();

 private:
  bool active_ = false;
  std::mutex mu_;
  std::vector<Answer> answers_;  // Guarded by mu_.
  std::size_t next_ = 0;         // Guarded by mu_.
};

}  // namespace transmuto::shell
