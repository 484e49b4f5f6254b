// zq-simdevice: the simulated device as a program, for the demo and for trying
// the tool without hardware. Serves on 127.0.0.1 until SIGINT/SIGTERM or
// --duration-s.

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "KeySetting.h"
#include "SimDevice.h"

namespace {

// Printed to stdout for --help and to stderr after any command-line error, so each rejection shows
// the full option list.
constexpr const char* kUsage =
    "usage: zq-simdevice [options]\n"
    "  --port N           device port on 127.0.0.1 (default 31461, 0: any free port)\n"
    "  --tool-port N      port on 127.0.0.1 the acknowledgements and greetings go to "
    "(default 31462)\n"
    "  --silent           never answer\n"
    "  --answer-twice     send every acknowledgement twice\n"
    "  --answer-final     also answer records whose ac is 3 (a real device restarts instead)\n"
    "  --delay-ms N       answer N ms late\n"
    "  --drop PN:K        leave the first K sends of the record with pn PN unanswered "
    "(repeatable)\n"
    "  --greet mac|app|bridge  send one greeting at start\n"
    "  --mac TEXT         MAC text of the greeting (default 5E:A2:9C:00:00:00)\n"
    "  --once             exit right after the greeting\n"
    "  --duration-s N     exit after N seconds (default: run until SIGINT/SIGTERM)\n"
    "  --verbose          one line per record on stdout\n"
    "  --help             this text\n"
    "The key words come from ZQ_FIXED_KEY_WORDS.\n";

// Starts from the simdevice default ports and default Behaviour; each recognised flag overwrites
// one field. A repeated flag simply overwrites the same field again, except --drop, which is keyed
// by PN.
struct Options {
  uint16_t port = simdevice::kDevicePort;
  uint16_t toolPort = simdevice::kToolPort;
  simdevice::Behaviour behaviour;
  std::optional<simdevice::Greeting> greeting;
  std::string macText = "5E:A2:9C:00:00:00";
  bool once = false;
  std::optional<unsigned> durationSeconds;
  bool verbose = false;
  bool help = false;
};

// Accepts only text that from_chars consumes completely. "12x" fails because end stops at 'x'.
// "70000" fails for uint16_t with result_out_of_range. An empty string, a leading '+', a space or
// a '-' for an unsigned type all fail too.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Parses argv into options; on a bad command line prints why and returns
// nullopt.
std::optional<Options> ParseCommandLine(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // Consumes the next argv entry by advancing i, so the loop does not read it again as an
    // option. Returns nullopt when the option is the last word.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    // Names the offending option word and the reason, then appends the usage text. Returning its
    // nullopt ends parsing at the first error.
    const auto fail = [&](std::string_view why) -> std::optional<Options> {
      std::fprintf(stderr, "zq-simdevice: %.*s: %.*s\n%s", static_cast<int>(word.size()),
                   word.data(), static_cast<int>(why.size()), why.data(), kUsage);
      return std::nullopt;
    };

    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--port" || word == "--tool-port") {
      const auto text = value();
      // A missing value and an unparsable one give the same message; 0 is accepted and means any
      // free port.
      const auto port = text ? ParseNumber<uint16_t>(*text) : std::nullopt;
      if (!port) return fail("needs a port number 0..65535");
      (word == "--port" ? options.port : options.toolPort) = *port;
    } else if (word == "--silent") {
      options.behaviour.silent = true;
    } else if (word == "--answer-twice") {
      options.behaviour.answerTwice = true;
    } else if (word == "--answer-final") {
      options.behaviour.answerFinalRecords = true;
    } else if (word == "--delay-ms") {
      const auto text = value();
      const auto delay = text ? ParseNumber<unsigned>(*text) : std::nullopt;
      if (!delay) return fail("needs a number of milliseconds");
      options.behaviour.replyDelay = std::chrono::milliseconds(*delay);
    } else if (word == "--drop") {
      const auto text = value();
      // For "7:2" the colon is at 1, pn is 7 and count is 2. Without a colon, or with either side
      // not a decimal that fits, count stays nullopt and the option fails.
      const size_t colon = text ? text->find(':') : std::string_view::npos;
      const auto pn = colon != std::string_view::npos
                          ? ParseNumber<uint16_t>(text->substr(0, colon))
                          : std::nullopt;
      const auto count = pn ? ParseNumber<unsigned>(text->substr(colon + 1)) : std::nullopt;
      if (!count) return fail("needs PN:K, two decimal numbers");
      // A later --drop for the same PN replaces the earlier count.
      options.behaviour.dropFirstSends[*pn] = *count;
    } else if (word == "--greet") {
      const auto text = value();
      // Comparing the optional with a literal is false when no value followed, so a bare --greet
      // reaches the failure branch.
      if (text == "mac") {
        options.greeting = simdevice::Greeting::MacSearch;
      } else if (text == "app") {
        options.greeting = simdevice::Greeting::AppSearch;
      } else if (text == "bridge") {
        options.greeting = simdevice::Greeting::Bridge;
      } else {
        return fail("needs mac, app or bridge");
      }
    } else if (word == "--mac") {
      const auto text = value();
      if (!text) return fail("needs a MAC text");
      options.macText = *text;
    } else if (word == "--once") {
      options.once = true;
    } else if (word == "--duration-s") {
      const auto text = value();
      const auto seconds = text ? ParseNumber<unsigned>(*text) : std::nullopt;
      if (!seconds) return fail("needs a number of seconds");
      options.durationSeconds = *seconds;
    } else if (word == "--verbose") {
      options.verbose = true;
    } else {
      return fail("unknown option");
    }
  }
  // Checked after the loop because the options may come in any order. --help waives the check,
  // since help is answered before anything runs.
  if (options.once && !options.greeting && !options.help) {
    std::fprintf(stderr, "zq-simdevice: --once needs --greet\n%s", kUsage);
    return std::nullopt;
  }
  return options;
}

// Blocks until SIGINT/SIGTERM or the duration has passed. The signals are
// blocked in every thread, so they arrive only here.
void WaitForEnd(const sigset_t& signals, std::optional<unsigned> durationSeconds) {
  // Without a duration, waits for one of the signals; a nonzero result from sigwait just waits
  // again.
  if (!durationSeconds) {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    return;
  }
  // steady_clock keeps the deadline fixed even if the wall clock is changed while the program
  // runs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(*durationSeconds);
  for (;;) {
    // The remaining time is recomputed after every interruption. With 3 s set and a wake-up after
    // 1.2 s, the next timeout is {1, 800000000}.
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((left - seconds).count())};
    // A non-negative result is the number of a caught signal. EAGAIN means the timeout ran out,
    // and the next pass finds nothing left and returns. Any other error ends the wait at once.
    if (sigtimedwait(&signals, nullptr, &timeout) >= 0) return;
    if (errno != EINTR && errno != EAGAIN) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseCommandLine(argc, argv);
  // Exit code 2 marks a bad command line or bad key words; 1 marks a system_error while running.
  if (!options) return 2;
  // Handled before the key words are read, so --help works without ZQ_FIXED_KEY_WORDS set.
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::optional<FixedKeyWords> keyWords = FixedKeyWordsFromEnvironment();
  if (!keyWords) {
    std::fprintf(stderr, "zq-simdevice: %s\n", FixedKeyWordsErrorText());
    return 2;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Before the device's thread starts, so that it inherits the mask.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  simdevice::SimDeviceConfig config;
  config.keyWords = *keyWords;
  config.port = options->port;
  config.toolPort = options->toolPort;
  config.behaviour = options->behaviour;
  // The callback is installed only with --verbose. It flushes each line so the output appears at
  // once even when stdout is a pipe.
  if (options->verbose) {
    config.onRecord = [](const simdevice::ReceivedRecord& record) {
      const AckValues ack = RecordAckValues(record.data);
      std::printf("record pn %u ac %u sends %u%s\n", unsigned{ack.pn}, unsigned{ack.ac},
                  record.sendNumber, record.answered ? "" : " (unanswered)");
      std::fflush(stdout);
    };
  }

  // A std::system_error thrown anywhere in this block is reported and turned into exit code 1.
  try {
    simdevice::SimDevice device(std::move(config));
    // Prints device.Port() rather than the requested port, so that --port 0 shows the port
    // actually in use.
    std::printf("zq-simdevice on 127.0.0.1:%u, answering to 127.0.0.1:%u\n",
                unsigned{device.Port()}, unsigned{options->toolPort});
    std::fflush(stdout);
    // A failed greeting is reported but does not stop the device.
    if (options->greeting && !device.SendGreeting(*options->greeting, options->macText)) {
      std::fprintf(stderr, "zq-simdevice: the greeting could not be sent\n");
    }
    // With --once there is no wait: the device is stopped right after the greeting.
    if (!options->once) WaitForEnd(signals, options->durationSeconds);
    device.Stop();
    // The counters are read only after Stop, and the totals line is printed on every normal exit
    // path.
    const simdevice::Counters counters = device.GetCounters();
    std::printf(
        "zq-simdevice: %zu records received, %zu acknowledgements sent, %zu datagrams "
        "rejected\n",
        counters.records, counters.acksSent, counters.rejected);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "zq-simdevice: %s\n", error.what());
    return 1;
  }
  return 0;
}
