#pragma once

#include <QString>
#include <QTranslator>
#include <memory>
#include <vector>

namespace transmuto::shell {

// Qt's own texts (the file dialog's buttons, labels and columns, the web view's context menu) in
// the page's language: Qt's catalogues for that locale, from the folder Qt was installed with
// (Debian's qt6-translations-l10n), installed into the application. UI thread only.
class QtTranslations {
 public:
  explicit QtTranslations(QString folder = DefaultFolder());
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Switches to the catalogues of a page locale ("zh-CN"); English, or a locale Qt has no
  // catalogue for, removes them. Returns how many catalogues are now installed.
  int use(const QString& page_locale);
  const QString& current() const { return current_; }

  static QString DefaultFolder();

 private:
  void removeAll();

  QString folder_;
  QString current_;
  std::vector<std::unique_ptr<QTranslator>> installed_;
};

}  // namespace transmuto::shell
