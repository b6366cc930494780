// The program's own failure texts: what a command, the command channel or a state
// file gives the page when something fails (the page recognises some of them, see
// ui/i18n.js, and kTextsThePageKnows). Texts made from a value are built by the
// functions below. The texts of the system (strerror) and of the Core (an error
// reply) are passed on as they come; only the Core's one the page knows is here.
// Constants and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The pairing.
inline constexpr std::string_view kNotPaired = "this app is not paired with a Core";
inline constexpr std::string_view kAlreadyPaired = "this app is already paired with a Core";
inline constexpr std::string_view kPairingUnderWay = "a pairing is already under way";
inline constexpr std::string_view kMalformedHeadKeys = "the Core offered malformed head keys";
inline constexpr std::string_view kBadNonce = "the Core sent a bad nonce";
inline constexpr std::string_view kCodesDiffer = "confirmation codes differ: someone may be in the middle";

// Finding and naming the Core.
inline constexpr std::string_view kNotOnNetwork = "the paired Core is not on this network";
// The only device answering for the paired Core presents another key than the pinned
// one; the text goes on with the refused handshake's (" (connection failed: ...)").
inline constexpr std::string_view kAnotherIdentity =
    "the device answering for the paired Core presents another identity";
inline std::string another_identity_text(std::string_view refused) {
  return std::string(kAnotherIdentity) + " (" + std::string(refused) + ")";
}
inline constexpr std::string_view kBadAddress = "bad address";
inline constexpr std::string_view kAddressForm = "type an address like 192.168.88.20 or 192.168.88.20:7443";
inline constexpr std::string_view kBadCoreId = "bad core id";
inline constexpr std::string_view kNoHomeDirectory = "could not find the home directory";

// The data directory and its files, when they are not the user's own or not what they should be.
inline constexpr std::string_view kDataDirectory = "the data directory ";
inline std::string symbolic_link_text(std::string_view path) { return std::string(path) + " is a symbolic link"; }
inline std::string not_regular_file_text(std::string_view path) {
  return std::string(path) + " is not a regular file";
}
inline std::string other_users_text(std::string_view path) { return std::string(path) + " belongs to another user"; }
inline std::string too_long_text(std::string_view path) { return std::string(path) + " is longer than 64 KiB"; }

// The owner's orders and the record.
inline constexpr std::string_view kNoName = "give the Core a name";
inline constexpr std::string_view kThresholdsRule =
    "a high finding must at least ask, and asking cannot start above denying";
// An order that cannot go without a time stamp, when the clock stands before 1970.
inline constexpr std::string_view kClockBefore1970 = "second time provided was later than self";
inline constexpr std::string_view kNoHeads = "the Core has no signed heads yet";
inline constexpr std::string_view kBadPayloadHex = "bad payload hex";
// A record that takes more orders or memory than one opening may spend on it.
inline constexpr std::string_view kRecordPastLimits = "the record is larger than one opening may read";

inline std::string unknown_event_kind_text(std::uint8_t kind) {
  return "unknown event kind " + std::to_string(kind);
}

// A reply of another kind than the request asks for, followed by the reply's debug text.
inline constexpr std::string_view kUnexpectedAnswer = "unexpected answer: ";

// The Core's refusal of a device it is not paired with, passed on as it comes.
inline constexpr std::string_view kOnlyThePairedAppReads = "only the paired ostrel may read this Core";

// The failures the page turns into its own words: its table of known failures
// (KNOWN_ERRORS in ui/i18n.js) must find each of these and nothing else.
inline constexpr std::string_view kTextsThePageKnows[] = {
    kNotPaired, kNotOnNetwork, kAlreadyPaired, kCodesDiffer, kNoName, kNoHeads, kAddressForm,
    kOnlyThePairedAppReads, kMalformedHeadKeys, kAnotherIdentity, kRecordPastLimits,
};

// Calls that never reach a command, or end in an exception.
inline constexpr std::string_view kNotForThisPage = "commands are not available to this page";
inline constexpr std::string_view kMalformedCall = "malformed command call";
inline constexpr std::string_view kCallTooLarge = "command call too large";
inline constexpr std::string_view kReplyNotText = "the reply is not valid text";

inline std::string unknown_command_text(std::string_view name) {
  return "unknown command " + std::string(name);
}

inline std::string missing_argument_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " is missing the argument " + std::string(key);
}

inline std::string invalid_argument_text(std::string_view command, std::string_view key,
                                         std::string_view reason) {
  return "invalid argument " + std::string(key) + " of command " + std::string(command) + ": " +
         std::string(reason);
}

// A plugin call the window's permissions refuse, and one the shell does not answer.
inline std::string refused_plugin_text(std::string_view key, std::string_view window) {
  return std::string(key) + " is not allowed for the window " + std::string(window);
}

inline std::string not_available_text(std::string_view key) {
  return std::string(key) + " is not available in this app";
}

inline std::string command_threw_text(std::string_view command, std::string_view what) {
  return std::string(command) + " failed: " + std::string(what);
}

}  // namespace app
