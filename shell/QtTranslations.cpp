/*
 * Installs Qt's own translation catalogues for the page's locale into the application and keeps
 * the translators alive while installed. Each change of locale removes the previous ones first,
 * and the destructor removes them all.
 */
#include "shell/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "backend/utils/Logger.h"

namespace transmuto::shell {

namespace {

// Qt's catalogues the window shows texts from: the widgets (file dialog) and the web view.
const char* const kCatalogues[] = {"qtbase", "qtwebengine"};

}  // namespace

QtTranslations::QtTranslations(QString folder) : folder_(std::move(folder)) {}

QtTranslations::~QtTranslations() { removeAll(); }

QString QtTranslations::DefaultFolder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

int QtTranslations::use(const QString& page_locale) {
  // Asking for the current locale again reloads nothing and returns the count already installed.
  if (page_locale == current_) return static_cast<int>(installed_.size());
  removeAll();
  // The locale is recorded before loading, so a locale whose catalogues are missing is not retried
  // on the next call.
  current_ = page_locale;
  // An empty locale, or one starting with "en", installs nothing and keeps Qt's built-in texts.
  if (page_locale.isEmpty() || page_locale.startsWith(QLatin1String("en"))) return 0;
  // Qt names its catalogues with an underscore: qtbase_zh_CN.qm.
  const QString suffix = QString(page_locale).replace(QLatin1Char('-'), QLatin1Char('_'));
  for (const char* name : kCatalogues) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLatin1String(name) + QLatin1Char('_') + suffix, folder_)) {
      logger::Error("Qt's %s catalogue for %s is missing in %s", name, suffix.toStdString(),
                    folder_.toStdString());
      // A missing catalogue is logged and skipped, and the other catalogue can still be installed.
      continue;
    }
    QCoreApplication::installTranslator(translator.get());
    installed_.push_back(std::move(translator));
  }
  logger::Info("Qt's texts in %s: %d catalogues", page_locale.toStdString(),
               static_cast<int>(installed_.size()));
  return static_cast<int>(installed_.size());
}

void QtTranslations::removeAll() {
  // Translators are removed from the application before their objects are destroyed by `clear`.
  for (auto& t : installed_) QCoreApplication::removeTranslator(t.get());
  installed_.clear();
}

}  // namespace transmuto::shell
