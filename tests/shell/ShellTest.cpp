// The desktop layer without a window system: asset paths, the bridge object, event batching,
// drops, the dialog seam and URL opening. Runs on Qt's offscreen platform.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>
#include <QLocalServer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "backend/services/Bridge.h"
#include "backend/services/Engine.h"
#include "shell/App.h"
#include "shell/AssetResolver.h"
#include "shell/DialogSeam.h"
#include "shell/DropFilter.h"
#include "shell/EngineFlags.h"
#include "shell/QtShell.h"
#include "shell/QtTranslations.h"
#include "shell/ShellArguments.h"
#include "shell/SingleInstance.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// Runs the event loop until `done` holds or 10 s pass.
template <typename Pred>
bool spinUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  // Pumps posted events in 20 ms slices. The final done() call is needed because the loop can also
  // end by timeout, so the result reflects the predicate and not the clock.
  while (!done() && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Each case gives the sandbox setting, the user's extra flags and the expected ending. For
// example, sandbox off with "--js-flags=--jitless" must end in "--no-zygote --js-flags=--jitless",
// so the user's text comes after the zygote switch. The padded "  --enable-logging  " must appear
// trimmed and joined by a single space.
TEST(WebEngineFlags, ZygotesGoOnlyWhereTheSandboxIsOffAndTheUsersFlagsComeLast) {
  static const struct {
    bool sandbox_off;
    const char* user;
    bool no_zygote;
    const char* tail;  // What the flags end with.
  } cases[] = {
      {false, "", false, "--renderer-process-limit=1"},
      {true, "", true, "--no-zygote"},
      {false, "  --enable-logging  ", false, " --enable-logging"},
      {true, "--js-flags=--jitless", true, "--no-zygote --js-flags=--jitless"},
  };
  for (const auto& c : cases) {
    const QString flags = QString::fromLatin1(shell::WebEngineFlags(c.sandbox_off, c.user));
    // Splits into words, so "--no-zygote" matches only as a whole word and runs of spaces give no
    // empty words.
    const QStringList words = flags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(words.contains(QStringLiteral("--no-zygote")), c.no_zygote) << flags.toStdString();
    EXPECT_TRUE(flags.endsWith(QLatin1String(c.tail))) << flags.toStdString();
    // In every case the sandbox is never disabled and the single-process mode is never used.
    EXPECT_FALSE(flags.contains(QLatin1String("--no-sandbox"))) << flags.toStdString();
    EXPECT_FALSE(flags.contains(QLatin1String("--single-process"))) << flags.toStdString();
    // The lite-mode V8 word must be present even when the user passes their own --js-flags, as in
    // the last case.
    EXPECT_TRUE(words.contains(QStringLiteral("--js-flags=--lite-mode,--max-semi-space-size=1")))
        << flags.toStdString();
  }
}

// Empty and "/" both map to the index page, and doubled slashes collapse. Any ".." or "." segment,
// or a backslash, refuses the whole path instead of normalising it. For example, "/assets/./a.js"
// is refused even though it would stay inside the root.
TEST(AssetResolver, PathsStayInsideTheRoot) {
  static const struct {
    const char* path;
    const char* want;  // Empty: refused.
  } cases[] = {
      {"/", ":/ui/index.html"},
      {"", ":/ui/index.html"},
      {"/index.html", ":/ui/index.html"},
      {"/assets/index-1.js", ":/ui/assets/index-1.js"},
      {"//assets//a.css", ":/ui/assets/a.css"},
      {"/../etc/passwd", ""},
      {"/assets/../../secret", ""},
      {"/..", ""},
      {"/assets/./a.js", ""},
      {"/a\\..\\b", ""},
  };
  for (const auto& c : cases) {
    auto got = shell::ResolveAssetPath(QString::fromUtf8(c.path));
    // value_or(QString()) turns a refusal into "", which matches an empty want.
    EXPECT_EQ(got.value_or(QString()).toStdString(), c.want) << c.path;
  }
  // "..%2F" arrives decoded in QUrl::path().
  EXPECT_FALSE(shell::ResolveAssetPath(QUrl("app://ui/..%2F..%2Fetc%2Fpasswd").path()).has_value());
  // "%2E%2E" also decodes to ".." in path(), so it must be refused like a literal "..".
  EXPECT_FALSE(shell::ResolveAssetPath(QUrl("app://ui/assets/%2E%2E/%2E%2E/x").path()).has_value());
}

TEST(AssetResolver, MimeTypes) {
  // The extension is matched regardless of case (".JS") and regardless of the folders before it.
  // Text types carry a UTF-8 charset, and a name without an extension falls back to
  // application/octet-stream.
  EXPECT_EQ(shell::MimeTypeFor(":/ui/assets/index.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(shell::MimeTypeFor("a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(shell::MimeTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(shell::MimeTypeFor("f.woff2"), "font/woff2");
  EXPECT_EQ(shell::MimeTypeFor("f.svg"), "image/svg+xml");
  EXPECT_EQ(shell::MimeTypeFor("noext"), "application/octet-stream");
}

// Builds the service chain in dependency order: a database file in a temporary folder, a service
// over it and an empty registry, a bridge over the service, and an App over the bridge. The
// members are destroyed in reverse order of declaration, so the App goes first and the database
// last.
class BridgeObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db_.Open(dir_.File("data.db")).ok());
    service_ = std::make_unique<AppService>(db_, registry_, ConversionLimits{});
    bridge_ = std::make_unique<Bridge>(*service_);
    app_ = std::make_unique<App>(*bridge_);
  }
  testing::TempDir dir_;
  Database db_;
  Registry registry_;
  std::unique_ptr<AppService> service_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<App> app_;
};

// Ids 0, 3, 6, ... call GetAppInfo, ids 1, 4, ... call an unknown method, and ids 2, 5, ... call
// GetFileInfo with [42]. Only ids divisible by 3 may succeed, so GetFileInfo with a number must
// fail as well.
TEST_F(BridgeObjectTest, EveryCallIsAnsweredExactlyOnce) {
  std::map<int, QStringList> replies;
  QObject receiver;
  QObject::connect(
      app_.get(), &App::reply, &receiver, [&](int id, const QString& json) { replies[id] << json; },
      Qt::QueuedConnection);
  const int n = 200;
  for (int id = 0; id < n; ++id) {
    const QString method =
        id % 3 == 0 ? "GetAppInfo" : (id % 3 == 1 ? "NoSuchMethod" : "GetFileInfo");
    app_->call(id, method, id % 3 == 2 ? "[42]" : "[]");
  }
  ASSERT_TRUE(spinUntil([&] { return replies.size() == static_cast<std::size_t>(n); }));
  // After all replies are in, waiting for the calls and pumping once more delivers any late
  // duplicate still queued, so the size check below would see it.
  app_->waitForCalls(5000);
  QCoreApplication::processEvents();
  for (int id = 0; id < n; ++id) {
    ASSERT_EQ(replies[id].size(), 1) << id;
    const auto doc = QJsonDocument::fromJson(replies[id][0].toUtf8()).object();
    EXPECT_EQ(doc["success"].toBool(), id % 3 == 0) << id;
    if (id % 3 == 1) {
      EXPECT_EQ(doc["error"].toObject()["code"].toString(), "ERR_INVALID_REQUEST");
    }
  }
  // Arguments that are not JSON still get an answer.
  app_->call(999, "GetAppInfo", "{not json");
  ASSERT_TRUE(spinUntil([&] { return replies.count(999) == 1; }));
  EXPECT_TRUE(replies[999][0].contains("ERR_INVALID_REQUEST"));
}

TEST(QtShellEvents, WorkerThreadEventsArriveInOrderAndBatched) {
  shell::QtShell qt_shell;
  std::vector<QJsonObject> got;
  int batches = 0;
  // `got` collects each event out of each batch in arrival order; `batches` counts deliveries of
  // the signal.
  QObject::connect(&qt_shell, &shell::QtShell::eventsReady, [&](const QString& batch) {
    ++batches;
    for (const auto& e : QJsonDocument::fromJson(batch.toUtf8()).array())
      got.push_back(e.toObject());
  });
  const int threads = 4;
  const int per_thread = 2500;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        qt_shell.EmitEvent("conversionProgress", {{"thread", t}, {"seq", i}});
      }
    });
  }
  // All 10000 emits (4 threads × 2500) finish before the wait begins, so the spin only waits for
  // delivery.
  for (auto& w : workers) w.join();
  ASSERT_TRUE(
      spinUntil([&] { return got.size() == static_cast<std::size_t>(threads * per_thread); }));
  // Order is checked per thread only: events from different threads may interleave freely, but
  // each thread's seq must arrive as 0, 1, 2, ...
  std::vector<int> next(threads, 0);
  for (const auto& e : got) {
    EXPECT_EQ(e["name"].toString(), "conversionProgress");
    const int t = e["payload"].toObject()["thread"].toInt();
    ASSERT_EQ(e["payload"].toObject()["seq"].toInt(), next[t]++) << "thread " << t;
  }
  // Fewer than 1000 deliveries for 10000 events means that each delivery carries more than 10
  // events on average.
  EXPECT_LT(batches, threads * per_thread / 10) << "events must be batched";
}

TEST(DropFilterTest, LocalFileDropsBecomeEventsOthersPassThrough) {
  QWidget view;
  view.resize(400, 300);
  // The filter is tied to the outer view; drops sent to the inner widget must still reach it.
  shell::DropFilter filter(&view);
  auto* inner = new QWidget(&view);  // Added after the filter, as WebEngine does.
  inner->move(10, 20);
  inner->setAcceptDrops(true);  // As WebEngine's input widget does; Qt delivers drops only then.
  QStringList paths;
  QPoint at;
  QObject::connect(&filter, &shell::DropFilter::filesDropped,
                   [&](const QStringList& p, QPoint pos) {
                     paths = p;
                     at = pos;
                   });

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/data/a b.json"), QUrl::fromLocalFile("/data/中文.csv"),
                 QUrl("https://example.org/x")});
  // The drag must be accepted on entry, or the platform would never deliver the drop.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inner, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inner, &drop);
  // The web URL is left out. Local paths come back decoded, with spaces and non-ASCII names
  // intact, in their original order.
  EXPECT_EQ(paths, (QStringList{"/data/a b.json", "/data/中文.csv"}));
  // (5, 5) inside the inner widget placed at (10, 20) is reported as (15, 25), in the view's
  // coordinates.
  EXPECT_EQ(at, QPoint(15, 25));

  paths.clear();
  QMimeData web;
  web.setUrls({QUrl("https://example.org/x")});
  QDropEvent web_drop(QPointF(1, 1), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inner, &web_drop);
  // A drop holding only non-file URLs emits nothing, so `paths` stays cleared.
  EXPECT_TRUE(paths.isEmpty());
}

TEST(DialogSeamTest, AnswersInOrderThenCancels) {
  // The script is a JSON array read one entry per Next(): an array gives a file list, a string a
  // single path, null a cancel, and an object with "error" a Failure. Once the array is used up,
  // every later Next() cancels; an empty script leaves the seam inactive.
  shell::DialogSeam seam(R"([["/a","/b"], "/out", null, {"error":"boom"}])");
  ASSERT_TRUE(seam.active());
  EXPECT_EQ(std::get<QStringList>(seam.Next()), (QStringList{"/a", "/b"}));
  EXPECT_EQ(std::get<QString>(seam.Next()), "/out");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(seam.Next()));
  EXPECT_EQ(std::get<shell::DialogSeam::Failure>(seam.Next()).message, "boom");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(seam.Next()));
  EXPECT_FALSE(shell::DialogSeam("").active());
}

TEST(OpenExternalTest, FileUrlsEncodedAndOnlyWebSchemes) {
  testing::TempDir dir;
  const std::string log = dir.File("urls.txt");
  // With this variable set, OpenExternal writes each accepted URL as a line of this file instead
  // of opening it.
  qputenv("TRANSMUTO_TEST_URL_LOG", QByteArray::fromStdString(log));
  EXPECT_TRUE(shell::OpenExternal("file:///tmp/a b/#1 100%/中文"));
  EXPECT_TRUE(shell::OpenExternal("https://example.org/dl?x=1"));
  EXPECT_FALSE(shell::OpenExternal("javascript:alert(1)"));
  EXPECT_FALSE(shell::OpenExternal("ftp://example.org/x"));
  // Refused URLs return false and are never logged: the file holds exactly the two accepted lines.
  // Its space, '#', '%' and non-ASCII characters are percent-encoded, while the https URL passes
  // unchanged.
  EXPECT_FALSE(shell::OpenExternal("file:/etc"));
  qunsetenv("TRANSMUTO_TEST_URL_LOG");
  EXPECT_EQ(testing::ReadFile(log),
            "file:///tmp/a%20b/%231%20100%25/%E4%B8%AD%E6%96%87\nhttps://example.org/dl?x=1\n");
}

// Relative names resolve against "/work", and "sub/../c.md" normalises to "/work/c.md". "a.json"
// and "./a.json" name the same file, so it is listed once. "-h" sets help while still collecting
// files, web engine switches are skipped, file URLs are decoded to local paths, and empty
// arguments are dropped.
TEST(ShellArgumentsTest, FilesSwitchesAndAddresses) {
  static const struct {
    QStringList args;
    QStringList files;
    bool version;
    bool help;
  } cases[] = {
      {{}, {}, false, false},
      {{"a.json", "/data/b.png"}, {"/work/a.json", "/data/b.png"}, false, false},
      {{"sub/../c.md", "a.json", "./a.json"}, {"/work/c.md", "/work/a.json"}, false, false},
      {{"--version"}, {}, true, false},
      {{"-h", "x.txt"}, {"/work/x.txt"}, false, true},
      // Web engine switches pass by; after "--" a leading '-' is part of a name.
      {{"--no-sandbox", "--", "-tone.wav", "--version"},
       {"/work/-tone.wav", "/work/--version"},
       false,
       false},
      {{"file:///tmp/a%20b/%E4%B8%AD.txt"}, {"/tmp/a b/中.txt"}, false, false},
      {{"", "name:with:colons.csv"}, {"/work/name:with:colons.csv"}, false, false},
  };
  for (const auto& c : cases) {
    const auto got = shell::ParseShellArguments(c.args, "/work");
    EXPECT_EQ(got.files, c.files) << c.args.join(' ').toStdString();
    EXPECT_EQ(got.version, c.version) << c.args.join(' ').toStdString();
    EXPECT_EQ(got.help, c.help) << c.args.join(' ').toStdString();
  }
}

TEST(SingleInstanceTest, LaterStartHandsItsFilesToTheFirst) {
  testing::TempDir dir;
  const QString path = QString::fromStdString(dir.File("instance.sock"));
  // Hand-offs use a 500 ms timeout here, so the failure case doesn't stall the test.
  shell::SingleInstance first(path);
  // Nobody listens yet: the hand-off fails and the caller becomes the window.
  EXPECT_FALSE(first.handToRunning({"/x"}, 500));
  ASSERT_TRUE(first.listen());
  QList<QStringList> received;
  QObject::connect(&first, &shell::SingleInstance::filesReceived,
                   [&](const QStringList& files) { received << files; });

  const QStringList sent{"/data/a b.json", "/data/中文.png"};
  // The second instance hands off on another thread, because the call blocks for an answer while
  // this thread must pump events so that `first` can accept the connection.
  auto handed = std::async(std::launch::async, [&] {
    return shell::SingleInstance(path).handToRunning(sent);
  });
  ASSERT_TRUE(spinUntil([&] {
    return handed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  }));
  EXPECT_TRUE(handed.get());
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0], sent);

  // A start without files only raises the window; relative names are not accepted from a peer.
  auto bare = std::async(std::launch::async, [&] {
    // The peer sends only a relative name, which the receiver drops: `first` still gets one
    // filesReceived with an empty list, and the hand-off reports success.
    return shell::SingleInstance(path).handToRunning({"relative.txt"});
  });
  ASSERT_TRUE(spinUntil([&] {
    return bare.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  }));
  EXPECT_TRUE(bare.get());
  ASSERT_EQ(received.size(), 2);
  EXPECT_EQ(received[1], QStringList());
}

TEST(SingleInstanceTest, SocketLeftByACrashedWindowIsReplaced) {
  testing::TempDir dir;
  const std::string file = dir.File("instance.sock");
  // A socket bound and then abandoned, as a killed window leaves it: the file stays, nobody
  // answers.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", file.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(file));

  shell::SingleInstance next(QString::fromStdString(file));
  // Connecting to the abandoned file fails, so this start must become the window.
  EXPECT_FALSE(next.handToRunning({}, 500));
  // listen must succeed even though the socket file already exists, and a later start can then
  // hand off to it.
  EXPECT_TRUE(next.listen());
  auto handed = std::async(std::launch::async, [&] {
    return shell::SingleInstance(QString::fromStdString(file)).handToRunning({"/a"});
  });
  ASSERT_TRUE(spinUntil([&] {
    return handed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  }));
  EXPECT_TRUE(handed.get());
}

TEST(SingleInstanceTest, SocketPathFitsAndDependsOnTheDataFolder) {
  // An empty XDG_RUNTIME_DIR makes the path depend on the data folder alone.
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
  const QString a = shell::SingleInstance::SocketPath("/home/u/.local/share/Transmuto");
  EXPECT_EQ(a, "/home/u/.local/share/Transmuto/instance.sock");
  // 5 + 120 + 10 = 135 bytes of folder, too long for a Unix socket path. The result must fall back
  // to the temporary folder, stay within 100 bytes, and still differ between the two folders.
  const QString long_dir = "/tmp/" + QString(120, QLatin1Char('d')) + "/Transmuto";
  const QString b = shell::SingleInstance::SocketPath(long_dir);
  const QString c = shell::SingleInstance::SocketPath(long_dir + "2");
  EXPECT_LE(b.toUtf8().size(), 100);
  EXPECT_TRUE(b.startsWith(QDir::tempPath())) << b.toStdString();
  EXPECT_NE(b, c);
}

}  // namespace
}  // namespace transmuto

// Qt's own texts follow the page's language: the file dialog's buttons in Chinese with the page
// in Chinese, English again after switching back; the dialog titles are the page's words.
TEST(QtTranslationsTest, FileDialogTextsFollowThePageLanguage) {
  // The lambdas look the text up again on each call, so they reflect whichever translators are
  // installed at that moment.
  const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
  const auto open = [] { return QCoreApplication::translate("QFileDialog", "&Open"); };
  transmuto::shell::QtShell sh;
  // Before any language is set, a dialog title comes back as the English text passed in.
  EXPECT_EQ(sh.dialogTitle("Select Files"), QStringLiteral("Select Files"));
  sh.setLanguage(QStringLiteral("zh-CN"),
                 QVariantMap{{"selectFiles", QStringLiteral("选择文件")},
                             {"selectOutputDirectory", QStringLiteral("选择输出目录")}});
  EXPECT_EQ(cancel(), QStringLiteral("取消"));
  EXPECT_EQ(open(), QStringLiteral("打开(&O)"));
  EXPECT_EQ(sh.dialogTitle("Select Files"), QStringLiteral("选择文件"));
  EXPECT_EQ(sh.dialogTitle("Select Output Directory"), QStringLiteral("选择输出目录"));
  // Titles with no entry in the page's word map pass through unchanged.
  EXPECT_EQ(sh.dialogTitle("Something Else"), QStringLiteral("Something Else"));
  // Switching to en-US removes Qt's Chinese catalogues, and "Select Output Directory" reverts to
  // English even though the new map lacks it.
  sh.setLanguage(QStringLiteral("en-US"), QVariantMap{{"selectFiles", QStringLiteral("Select Files")}});
  EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
  EXPECT_EQ(sh.dialogTitle("Select Output Directory"), QStringLiteral("Select Output Directory"));
}

TEST(QtTranslationsTest, MissingCataloguesLeaveEnglish) {
  transmuto::shell::QtTranslations none(QStringLiteral("/nonexistent"));
  // With no catalogue folder, use loads nothing (0), and Qt's texts stay English.
  EXPECT_EQ(none.use(QStringLiteral("zh-CN")), 0);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
  transmuto::shell::QtTranslations real;
  // The default catalogue location holds two catalogues for zh-CN and none for en-US.
  EXPECT_EQ(real.use(QStringLiteral("zh-CN")), 2);
  EXPECT_EQ(real.use(QStringLiteral("en-US")), 0);
}

int main(int argc, char** argv) {
  // Sees the raw arguments before QApplication or gtest takes any of them.
  transmuto::RunChildModeIfRequested(argc, argv);
  // Must be set before QApplication is constructed, because the platform plugin is chosen then;
  // offscreen needs no window system.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
