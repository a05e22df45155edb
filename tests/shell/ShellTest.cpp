// The desktop layer without a window system: asset paths, the bridge object, event batching,
// drops, the dialog seam and URL opening. Runs on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <thread>

#include "backend/services/Bridge.h"
#include "shell/App.h"
#include "shell/AssetResolver.h"
#include "shell/DialogSeam.h"
#include "shell/DropFilter.h"
#include "shell/QtShell.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

// Runs the event loop until `done` holds or 10 s pass.
template <typename Pred>
bool spinUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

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
    EXPECT_EQ(got.value_or(QString()).toStdString(), c.want) << c.path;
  }
  // "..%2F" arrives decoded in QUrl::path().
  EXPECT_FALSE(shell::ResolveAssetPath(QUrl("app://ui/..%2F..%2Fetc%2Fpasswd").path()).has_value());
  EXPECT_FALSE(shell::ResolveAssetPath(QUrl("app://ui/assets/%2E%2E/%2E%2E/x").path()).has_value());
}

TEST(AssetResolver, MimeTypes) {
  EXPECT_EQ(shell::MimeTypeFor(":/ui/assets/index.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(shell::MimeTypeFor("a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(shell::MimeTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(shell::MimeTypeFor("f.woff2"), "font/woff2");
  EXPECT_EQ(shell::MimeTypeFor("f.svg"), "image/svg+xml");
  EXPECT_EQ(shell::MimeTypeFor("noext"), "application/octet-stream");
}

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
  for (auto& w : workers) w.join();
  ASSERT_TRUE(
      spinUntil([&] { return got.size() == static_cast<std::size_t>(threads * per_thread); }));
  std::vector<int> next(threads, 0);
  for (const auto& e : got) {
    EXPECT_EQ(e["name"].toString(), "conversionProgress");
    const int t = e["payload"].toObject()["thread"].toInt();
    ASSERT_EQ(e["payload"].toObject()["seq"].toInt(), next[t]++) << "thread " << t;
  }
  EXPECT_LT(batches, threads * per_thread / 10) << "events must be batched";
}

TEST(DropFilterTest, LocalFileDropsBecomeEventsOthersPassThrough) {
  QWidget view;
  view.resize(400, 300);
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
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inner, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inner, &drop);
  EXPECT_EQ(paths, (QStringList{"/data/a b.json", "/data/中文.csv"}));
  EXPECT_EQ(at, QPoint(15, 25));

  paths.clear();
  QMimeData web;
  web.setUrls({QUrl("https://example.org/x")});
  QDropEvent web_drop(QPointF(1, 1), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inner, &web_drop);
  EXPECT_TRUE(paths.isEmpty());
}

TEST(DialogSeamTest, AnswersInOrderThenCancels) {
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
  qputenv("TRANSMUTO_TEST_URL_LOG", QByteArray::fromStdString(log));
  EXPECT_TRUE(shell::OpenExternal("file:///tmp/a b/#1 100%/中文"));
  EXPECT_TRUE(shell::OpenExternal("https://example.org/dl?x=1"));
  EXPECT_FALSE(shell::OpenExternal("javascript:alert(1)"));
  EXPECT_FALSE(shell::OpenExternal("ftp://example.org/x"));
  EXPECT_FALSE(shell::OpenExternal("file:/etc"));
  qunsetenv("TRANSMUTO_TEST_URL_LOG");
  EXPECT_EQ(testing::ReadFile(log),
            "file:///tmp/a%20b/%231%20100%25/%E4%B8%AD%E6%96%87\nhttps://example.org/dl?x=1\n");
}

}  // namespace
}  // namespace transmuto

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
