/*
 * Reads a JSON queue of dialog answers once from the environment and hands them out one per call,
 * in order and under a lock, so that tests can answer the file and folder dialogs in place of a
 * user.
 */
#include "shell/DialogSeam.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace transmuto::shell {

DialogSeam& DialogSeam::Instance() {
  // A function-local static, so the variable is read on first use, and C++ makes that first
  // initialisation happen once even if several threads call at the same time.
  static DialogSeam seam(qgetenv("TRANSMUTO_TEST_DIALOGS"));
  return seam;
}

DialogSeam::DialogSeam(const QByteArray& json) {
  if (json.isEmpty()) return;
  active_ = true;
  // JSON that does not parse, or is not an array, still leaves the seam active with an empty
  // queue, so every dialog then answers as a cancel.
  const QJsonArray list = QJsonDocument::fromJson(json).array();
  for (const QJsonValue& v : list) {
    if (v.isArray()) {
      QStringList paths;
      for (const QJsonValue& p : v.toArray()) paths << p.toString();
      answers_.emplace_back(paths);
    } else if (v.isString()) {
      answers_.emplace_back(v.toString());
    } else if (v.isObject()) {
      answers_.emplace_back(Failure{v.toObject().value("error").toString()});
    } else {
      answers_.emplace_back(std::monostate{});
    }
  }
}

DialogSeam::Answer DialogSeam::Next() {
  std::lock_guard lock(mu_);
  // An exhausted queue keeps answering with a cancel rather than failing.
  if (next_ >= answers_.size()) return std::monostate{};
  return answers_[next_++];
}

}  // namespace transmuto::shell
