#include <signal.h>
#include <sys/types.h>

#include <QEvent>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/Messages.h"
#include "tests/ui/WindowFixture.h"
#include "ui/UiTexts.h"

namespace vandrel::ui::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the window's paint events while `counting` holds.
class PaintCounter final : public QObject {
  public:
    PaintCounter(QWidget& window, std::function<bool()> counting)
        : window_(window), counting_(std::move(counting)) {
        window_.installEventFilter(this);
    }
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint && counting_()) {
            ++paints;
        }
        return false;
    }

  private:
    QWidget& window_;
    std::function<bool()> counting_;
};

// The server's processes answer again however the case ends.
class StoppedServer {
  public:
    explicit StoppedServer(std::vector<pid_t> processes) : processes_(std::move(processes)) {
        for (const pid_t p : processes_) {
            kill(p, SIGSTOP);
        }
    }
    ~StoppedServer() { Answer(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;
    void Answer() {
        for (const pid_t p : processes_) {
            kill(p, SIGCONT);
        }
    }

  private:
    std::vector<pid_t> processes_;
};

// A real sshfs share whose server stops answering, made by window_on_stopped_share.sh, which
// gives the mount and the server's processes; skipped when run without it.
class StoppedShare : public WindowTest {
  protected:
    void SetUp() override {
        const char* mount = std::getenv("VANDREL_TEST_SHARE");
        const char* server = std::getenv("VANDREL_TEST_SHARE_SERVER");
        if (mount == nullptr || server == nullptr) {
            GTEST_SKIP() << "needs the share of window_on_stopped_share.sh";
        }
        share = mount;
        std::istringstream pids(server);
        for (pid_t p = 0; pids >> p;) {
            serverProcesses.push_back(p);
        }
        ASSERT_FALSE(serverProcesses.empty());
    }

    std::string share;
    std::vector<pid_t> serverProcesses;
    TempTree temp;
};

TEST_F(StoppedShare, TheWindowStaysAliveAndEscAsksToStopWhileTheRunWaitsForTheShare) {
    for (int i = 0; i < 5; ++i) {
        temp.File("src/f" + std::to_string(i), std::string(1000, 'x'));
    }
    const std::string destination = share + "/dst";
    answers = {MessageResult::Yes};
    Clock::time_point start;
    std::optional<Clock::duration> questionAt;
    bool runningAtQuestion = false;
    int ticksBeforeQuestion = 0;
    int paintsBeforeQuestion = 0;
    Clock::duration runTook{};
    std::vector<std::string> afterQuestion;
    WithMainWindow(
        [&](CMirrorDlg& window, qt::QtDialog& dialog) {
            Type(dialog, kSourceEdit, temp.Path("src"));
            Type(dialog, kDestinationEdit, destination);
            const auto waiting = [&] { return window.IsRunning() && !questionAt; };
            PaintCounter counter(dialog, waiting);
            // Something to paint and a timer to fire while the run waits.
            QTimer ticker;
            ticker.setInterval(100ms);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                if (waiting()) {
                    ++ticksBeforeQuestion;
                    dialog.update();
                }
            });
            onMessage = [&](const MessageBoxInfo& info) {
                if (info.text == messages::kStopQuestion && !questionAt) {
                    questionAt = Clock::now() - start;
                    runningAtQuestion = window.IsRunning();
                    paintsBeforeQuestion = counter.paints;
                } else {
                    afterQuestion.push_back(info.text);
                }
            };
            StoppedServer stopped(serverProcesses);
            start = Clock::now();
            // Armed once the server is stopped, and precise (a coarse timer may fire 5 % early):
            // the Esc falls 3 s into the run.
            QTimer::singleShot(3s, Qt::PreciseTimer, &dialog,
                               [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
            ticker.start();
            Click(dialog, kStartButton);
            runTook = Clock::now() - start;
            ticker.stop();
        },
        temp.Path("Report.txt"));

    ASSERT_TRUE(questionAt.has_value()) << "Esc never asked to stop";
    EXPECT_TRUE(runningAtQuestion);
    // Pressed at 3 s, well before the share counts as gone (20 s).
    EXPECT_GE(*questionAt, 3s);
    EXPECT_LT(*questionAt, 10s);
    // 30 looks at the timer in those 3 s; a loaded machine may skip some.
    EXPECT_GE(ticksBeforeQuestion, 10);
    EXPECT_GE(paintsBeforeQuestion, 5);
    // The stop is taken once the call is left behind; the run then ends at once.
    EXPECT_LT(runTook, 30s);
    ASSERT_FALSE(afterQuestion.empty());
    const std::string& summary = afterQuestion.back();
    EXPECT_TRUE(summary.rfind(messages::kStopped, 0) == 0 ||
                summary.find(messages::kShareNotAnswering) != std::string::npos)
        << summary;
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty(destination, error)) << "nothing reached the share";
}

}  // namespace
}  // namespace vandrel::ui::test
