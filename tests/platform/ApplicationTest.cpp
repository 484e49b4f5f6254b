// The application object: the guard of event handlers, the quit request
// and the writes to stderr.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "Controls.h"
#include "Exception.h"
#include "PlatformFixture.h"

namespace {

TEST_F(PlatformTest, AnExceptionInAHandlerIsShownAndTheCallerGoesOn) {
  TEdit edit;
  edit.OnChange = [](QObject*) { throw Exception("bad change"); };
  bool after = false;
  TButton button;
  button.OnClick = [&](QObject*) {
    edit.SetText("x");  // the nested handler's error is shown there
    after = true;
    throw std::runtime_error("bad click");
  };
  button.click();
  EXPECT_TRUE(after);
  EXPECT_EQ(Shown, (QStringList{"bad change", "bad click"}));
}

TEST_F(PlatformTest, TerminatedOnceTheQuitRequestIsTaken) {
  EXPECT_FALSE(App.Terminated());
  App.Terminate();
  EXPECT_FALSE(App.Terminated());
  App.ProcessMessages();
  EXPECT_TRUE(App.Terminated());
}

// A line that cannot go to stderr is lost, and that is all: the display
// still shows it, and the next line goes out whole once stderr can take it.
TEST_F(PlatformTest, AFailedWriteToStderrChangesNothingElse) {
  struct sigaction ignore {};
  struct sigaction oldPipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  std::fflush(stderr);
  const int saved = fcntl(2, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved, 0);
  std::array<int, 2> broken{};
  std::array<int, 2> readable{};
  ASSERT_EQ(pipe2(broken.data(), O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(readable.data(), O_CLOEXEC | O_NONBLOCK), 0);
  close(broken[0]);
  dup2(broken[1], 2);
  close(broken[1]);
  App.ShowException("first");
  App.ShowException("second");
  dup2(readable[1], 2);
  close(readable[1]);
  App.ShowException("third");
  dup2(saved, 2);
  close(saved);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  std::array<char, 256> bytes{};
  const ssize_t count = read(readable[0], bytes.data(), bytes.size());
  close(readable[0]);
  EXPECT_EQ(std::string(bytes.data(), count > 0 ? static_cast<std::size_t>(count) : 0),
            "zq-update-tool: third\n");
  EXPECT_EQ(Shown, (QStringList{"first", "second", "third"}));
}

}  // namespace
