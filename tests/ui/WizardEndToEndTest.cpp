// The real program on a real X server: WizardPelloquin is started under
// Xvfb on a small installation, Compact is picked and run with the keyboard
// alone, and the mailbox is looked at after the program has ended.
#include "CommandRunner.h"
#include "WizardTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

using namespace WizardTest;

namespace {

constexpr const char* XvfbProgram = "/usr/bin/Xvfb";
constexpr const char* XdotoolProgram = "/usr/bin/xdotool";

// A program started in the background, killed if still running when the
// object goes.
class CChildProcess {
public:
    // nReportFd >= 0: that descriptor of the child is the write end of a pipe
    // whose read end ReadReport reads.
    CChildProcess(const std::string& strProgram, const std::vector<std::string>& arrArgs,
                  const std::map<std::string, std::string>& mapEnv, int nReportFd = -1)
    {
        int arrPipe[2] = {-1, -1};
        if (nReportFd >= 0 && ::pipe(arrPipe) != 0)
            return;
        m_nPid = ::fork();
        if (m_nPid == 0) {
            if (nReportFd >= 0) {
                ::close(arrPipe[0]);
                ::dup2(arrPipe[1], nReportFd);
            }
            const int nNull = ::open("/dev/null", O_RDONLY);
            ::dup2(nNull, STDIN_FILENO);
            for (const auto& [strName, strValue] : mapEnv)
                ::setenv(strName.c_str(), strValue.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(strProgram.c_str())};
            for (const std::string& strArg : arrArgs)
                argv.push_back(const_cast<char*>(strArg.c_str()));
            argv.push_back(nullptr);
            ::execv(strProgram.c_str(), argv.data());
            ::_exit(127);
        }
        if (nReportFd >= 0) {
            ::close(arrPipe[1]);
            m_nReport = arrPipe[0];
        }
    }
    ~CChildProcess()
    {
        if (m_nReport >= 0)
            ::close(m_nReport);
        if (m_nPid > 0 && !m_bReaped) {
            ::kill(m_nPid, SIGKILL);
            ::waitpid(m_nPid, nullptr, 0);
        }
    }

    // The first line the child writes to its report pipe.
    std::string ReadReport()
    {
        std::string strLine;
        char c = 0;
        while (m_nReport >= 0 && ::read(m_nReport, &c, 1) == 1 && c != '\n')
            strLine += c;
        return strLine;
    }

    // The exit status once the child has ended within nMillis; -1 otherwise.
    int WaitForExit(int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (std::chrono::steady_clock::now() < deadline) {
            int nStatus = 0;
            if (::waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
                m_bReaped = true;
                return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t m_nPid = -1;
    int m_nReport = -1;
    bool m_bReaped = false;
};

} // namespace

class WizardEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Xvfb picks a free display itself and names it on descriptor 3.
        m_pXvfb = std::make_unique<CChildProcess>(
            XvfbProgram, std::vector<std::string>{"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
            std::map<std::string, std::string>{}, 3);
        const std::string strDisplay = m_pXvfb->ReadReport();
        ASSERT_FALSE(strDisplay.empty()) << "Xvfb did not start";
        m_strDisplay = ":" + strDisplay;
    }

    // xdotool with its arguments on the test's display; its output.
    std::string Xdotool(const std::vector<std::string>& arrArgs)
    {
        const CommandResult result = RunCommand(XdotoolProgram, arrArgs, {{"DISPLAY", m_strDisplay}});
        EXPECT_EQ(result.nExitCode, 0) << "xdotool " << testing::PrintToString(arrArgs) << ": " << result.strErr;
        return result.strOut.substr(0, result.strOut.find('\n'));
    }
    // Waits for the visible window titled strTitle and gives it the keyboard.
    std::string FocusWindow(const std::string& strTitle)
    {
        const std::string strWindow = Xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + strTitle + "$"});
        Xdotool({"windowfocus", "--sync", strWindow});
        return strWindow;
    }

    CInstallation m_inst;
    std::unique_ptr<CChildProcess> m_pXvfb;
    std::string m_strDisplay;
};

// How the welcome page is left for the processing page with Compact picked,
// at a screen scale: each group of keys is sent once the previous one has
// taken effect.
struct KeyboardRoute {
    const char* pszName;
    const char* pszScale;
    std::vector<std::vector<std::string>> arrKeyGroups;
};

class WizardKeyboardTest : public WizardEndToEndTest, public testing::WithParamInterface<KeyboardRoute> {};

TEST_P(WizardKeyboardTest, CompactPickedWithTheKeyboardCompactsTheMailbox)
{
    m_inst.AddMailbox("Inbox", {{"First", false}, {"Spam", true}, {"Second", false}, {"Old", true}, {"Third", false}});

    CChildProcess wizard(PELLOQUIN_WIZARD_BINARY, {},
                         {{"DISPLAY", m_strDisplay},
                          {"QT_QPA_PLATFORM", "xcb"},
                          {"QT_SCALE_FACTOR", GetParam().pszScale},
                          {"PELLOQUIN_ZVL_WORKDIR", m_inst.WorkDir()},
                          {"LSAN_OPTIONS", "suppressions=" PELLOQUIN_LSAN_SUPPRESSIONS}});
    const std::string strSheet = FocusWindow("Mailbox Utility");
    // The whole window is on the 1024x768 screen, at any scale.
    const std::string strGeometry =
        RunCommand(XdotoolProgram, {"getwindowgeometry", "--shell", strSheet}, {{"DISPLAY", m_strDisplay}}).strOut;
    std::map<std::string, int> mapGeometry;
    std::istringstream in(strGeometry);
    for (std::string strLine; std::getline(in, strLine);) {
        const size_t nEquals = strLine.find('=');
        if (nEquals != std::string::npos)
            mapGeometry[strLine.substr(0, nEquals)] = std::atoi(strLine.c_str() + nEquals + 1);
    }
    EXPECT_LE(mapGeometry["X"] + mapGeometry["WIDTH"], 1024) << strGeometry;
    EXPECT_LE(mapGeometry["Y"] + mapGeometry["HEIGHT"], 768) << strGeometry;
    EXPECT_GE(mapGeometry["X"], 0) << strGeometry;
    EXPECT_GE(mapGeometry["Y"], 0) << strGeometry;

    // The welcome page's list has the keyboard with Compact selected: Enter
    // is Next, also after coming back.
    for (const std::vector<std::string>& arrKeys : GetParam().arrKeyGroups) {
        std::vector<std::string> arrArgs{"key", "--clearmodifiers"};
        arrArgs.insert(arrArgs.end(), arrKeys.begin(), arrKeys.end());
        Xdotool(arrArgs);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // On the processing page the tree has it: Down reaches the root, Space
    // checks it and everything below, Enter runs the compact.
    Xdotool({"key", "--clearmodifiers", "Down", "space", "Return"});
    // The backup question: Escape answers No.
    FocusWindow("Pelloquin");
    Xdotool({"key", "--clearmodifiers", "Escape"});

    // Escape on the sheet is Cancel, refused while the run is active: the
    // program ends once the run is over. (The window may be gone by the time
    // xdotool looks for it, so its answers do not count here.)
    int nExit = -1;
    for (int nTry = 0; nTry < 60 && nExit < 0; ++nTry) {
        RunCommand(XdotoolProgram, {"windowfocus", "--sync", strSheet}, {{"DISPLAY", m_strDisplay}});
        RunCommand(XdotoolProgram, {"key", "--clearmodifiers", "Escape"}, {{"DISPLAY", m_strDisplay}});
        nExit = wizard.WaitForExit(1000);
    }
    EXPECT_EQ(nExit, 0);
    EXPECT_EQ(m_inst.Subjects("Inbox"), (std::vector<std::string>{"First", "Second", "Third"}));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, WizardKeyboardTest,
    testing::Values(KeyboardRoute{"EnterOnFirstDisplay", "1", {{"Return"}}},
                    KeyboardRoute{"EnterAfterBackAndAnArrow", "1", {{"Return"}, {"alt+b"}, {"Down", "Up", "Return"}}},
                    KeyboardRoute{"AtScaleTwo", "2", {{"Return"}}}),
    [](const testing::TestParamInfo<KeyboardRoute>& info) { return std::string(info.param.pszName); });
