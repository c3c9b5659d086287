// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/radio.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sim {
namespace {

// Interprets radio commands against a Radio that the caller owns. respond() splits off the two
// letters, finds them in the commands table and runs the handler with the remaining characters as
// parameters. A handler checks its parameters first and only then changes the Radio, so returning
// the refusal early is what keeps the state whole. Queries build a fixed-width reply, and settings
// return an empty string. startingRadio() fills a new Radio from a table of channels, and
// stateText() writes one out; nothing is remembered here between calls.
constexpr std::string_view refused = "?;";
constexpr std::size_t frequencyLength = 11;
constexpr std::string_view emptyFrequency = "00000000000";

// The characters of a memory reply between "MR" and ";", which is also the
// body of a memory write; an MR command carries only its first four.
namespace memoryBody {
// The offsets must stay in step with the widths: the channel fills 2 and 3, the 11 frequency
// digits 4 to 14, then come mode, lockout and the four tail characters 17 to 20, 21 in all.
constexpr std::size_t half = 0;  // '0' receive, '1' transmit
constexpr std::size_t gap = 1;   // a blank in replies
constexpr std::size_t channel = 2;
constexpr std::size_t channelLength = 2;
constexpr std::size_t frequency = 4;
constexpr std::size_t mode = 15;
constexpr std::size_t lockout = 16;
constexpr std::size_t tail = 17;
constexpr std::size_t tailLength = 4;
constexpr std::size_t length = 21;
constexpr std::size_t readLength = 4;  // half, gap and channel
constexpr std::string_view tailText = "    ";
}  // namespace memoryBody

constexpr char receiveHalf = '0';
constexpr char transmitHalf = '1';

// Compares plain characters, so the locale plays no part and a byte above 127, negative where char
// is signed, is simply not a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text, so callers check the length as well.
bool allDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), isDigit); }

bool isFrequency(std::string_view text) { return text.size() == frequencyLength && allDigits(text); }

// Leaves out '0', which marks an empty channel; memoryWrite() allows that one separately.
bool isModeDigit(char c) { return c >= '1' && c <= '6'; }

char flag(bool on) { return on ? '1' : '0'; }

std::string twoDigits(int n) {
    // Clamping keeps the result two characters wide for whatever number the state holds, since
    // replies rely on fixed positions: 7 gives "07".
    const int clamped = std::clamp(n, 0, 99);
    return {static_cast<char>('0' + clamped / 10), static_cast<char>('0' + clamped % 10)};
}

// Needs two characters already known to be digits: "42" gives 4 * 10 + 2.
int channelNumber(std::string_view twoDigitText) { return (twoDigitText[0] - '0') * 10 + (twoDigitText[1] - '0'); }

const MemoryChannel& currentChannel(const Radio& radio) {
    // The channel number is a plain int that outside code can set, so it is checked before it
    // indexes the array.
    const bool valid = radio.channel >= 0 && radio.channel < memoryChannels;
    return radio.memory[static_cast<std::size_t>(valid ? radio.channel : 0)];
}

// Always 24 characters: "MR", the 21 of the memory body and ";". The transmit half of channel 90
// at power-on reads "MR1 900001422500020    ;".
std::string memoryReply(char half, int channel, const MemoryChannel& stored) {
    const bool transmit = half == transmitHalf;
    std::string reply = "MR";
    reply += half;
    reply += ' ';
    reply += twoDigits(channel);
    reply += transmit ? stored.transmitFrequency : stored.frequency;
    reply += transmit ? stored.transmitMode : stored.mode;
    reply += stored.lockout;
    reply += memoryBody::tailText;
    reply += ';';
    return reply;
}

// The half, gap and channel at the front of an MR command or an MW body:
// the channel number, or -1 when they are malformed or name a transmit half
// below the split channels.
int addressedChannel(std::string_view body) {
    // Callers must have checked the length: at least four characters are read here without a test.
    const char half = body[memoryBody::half];
    const char gap = body[memoryBody::gap];
    const std::string_view digits = body.substr(memoryBody::channel, memoryBody::channelLength);
    if ((half != receiveHalf && half != transmitHalf) || (gap != ' ' && gap != '0') || !allDigits(digits)) {
        return -1;
    }
    const int channel = channelNumber(digits);
    // "1 90" gives 90, but "1 12" gives -1 because channel 12 keeps no transmit half.
    return (half == transmitHalf && channel < firstSplitChannel) ? -1 : channel;
}

// ---- reading commands

std::string identity(Radio& radio, std::string_view parameters) {
    if (!parameters.empty()) return std::string(refused);
    // The model digit comes from the state, so '4' answers "ID004;" and '5' answers "ID005;".
    return std::string("ID00") + radio.modelDigit + ';';
}

std::string status(Radio& radio, std::string_view parameters) {
    if (!parameters.empty()) return std::string(refused);
    // With a memory channel in use, frequency and mode both come from that channel; the VFOs and
    // the radio's own mode keep their values unseen.
    const bool onMemory = radio.function == '2';
    const MemoryChannel& channel = currentChannel(radio);
    const std::string& frequency = onMemory ? channel.frequency : radio.function == '1' ? radio.vfoB : radio.vfoA;
    std::string reply = "IF";
    reply += frequency;                                       // 3-13
    reply += "     ";                                         // 14-18
    // Must be exactly five characters, a sign and four digits, or all the later positions shift;
    // storeOffset() writes it that way.
    reply += radio.offset;                                    // 19-23
    reply += flag(radio.rit);                                 // 24
    reply += flag(radio.xit);                                 // 25
    reply += '0';                                             // 26
    reply += twoDigits(radio.channel);                        // 27-28
    // The panel and TX refuse to key a receiver, and this test keeps the reply at '0' even if the
    // flag was set directly.
    reply += flag(radio.transmitting && !isReceiver(radio));  // 29
    reply += onMemory ? channel.mode : radio.mode;            // 30
    reply += radio.function;                                  // 31
    reply += flag(radio.scanning);                            // 32
    reply += flag(radio.split);                               // 33
    reply += "    ";                                          // 34-37: blanks, as the radio sends them
    reply += ';';                                             // 38
    return reply;
}

// FA / FB: a query without parameters, a setting with 11 digits.
std::string vfo(std::string& frequency, std::string_view letters, std::string_view parameters) {
    if (parameters.empty()) return std::string(letters) + frequency + ';';
    if (!isFrequency(parameters)) return std::string(refused);
    // Stored as given, with no range or step check; UP and DN bring the value into range when they
    // next move it.
    frequency = std::string(parameters);
    return "";
}

std::string vfoA(Radio& radio, std::string_view parameters) { return vfo(radio.vfoA, "FA", parameters); }

std::string vfoB(Radio& radio, std::string_view parameters) { return vfo(radio.vfoB, "FB", parameters); }

std::string memoryRead(Radio& radio, std::string_view parameters) {
    // The exact length also guards the fixed positions that addressedChannel() reads.
    if (parameters.size() != memoryBody::readLength) return std::string(refused);
    const int channel = addressedChannel(parameters);
    if (channel < 0) return std::string(refused);
    // The channel is known to be 0 to 99 here, since two digits cannot give more and -1 has been
    // refused.
    return memoryReply(parameters[memoryBody::half], channel, radio.memory[static_cast<std::size_t>(channel)]);
}

// ---- setting commands

std::string memoryWrite(Radio& radio, std::string_view body) {
    // Comes before the body is taken apart: substr() throws when its start lies past the end.
    if (body.size() != memoryBody::length) return std::string(refused);
    const int channel = addressedChannel(body);
    const std::string_view frequency = body.substr(memoryBody::frequency, frequencyLength);
    const char mode = body[memoryBody::mode];
    const char lockout = body[memoryBody::lockout];
    const std::string_view tail = body.substr(memoryBody::tail, memoryBody::tailLength);
    const bool tailFine = std::all_of(tail.begin(), tail.end(), [](char c) { return c == ' ' || c == '0'; });
    // Mode "0" only describes an empty channel.
    const bool modeFine = isModeDigit(mode) || (mode == '0' && frequency == emptyFrequency);
    // All fields are judged before the first write, so a refused MW leaves no half-written
    // channel. It also stops a channel of -1 from becoming a huge index.
    if (channel < 0 || !isFrequency(frequency) || !modeFine || (lockout != '0' && lockout != '1') || !tailFine) {
        return std::string(refused);
    }
    MemoryChannel& stored = radio.memory[static_cast<std::size_t>(channel)];
    // Each write touches one half: a receive write to channel 90 leaves its transmit frequency and
    // mode alone.
    if (body[memoryBody::half] == transmitHalf) {
        stored.transmitFrequency = std::string(frequency);
        stored.transmitMode = mode;
    } else {
        stored.frequency = std::string(frequency);
        stored.mode = mode;
    }
    stored.lockout = lockout;
    return "";
}

std::string setMode(Radio& radio, std::string_view parameters) {
    if (parameters.size() != 1 || !isModeDigit(parameters[0])) return std::string(refused);
    // Sets the radio's own mode, not the stored channel's, so IF shows it only while a VFO is in
    // use.
    radio.mode = parameters[0];
    return "";
}

std::string setSplit(Radio& radio, std::string_view parameters) {
    if (parameters != "0" && parameters != "1") return std::string(refused);
    radio.split = parameters == "1";
    return "";
}

std::string setFunction(Radio& radio, std::string_view parameters) {
    if (parameters.size() != 1 || parameters[0] < '0' || parameters[0] > '2') return std::string(refused);
    // Only the selection changes; choosing memory uses whatever channel number was set before.
    radio.function = parameters[0];
    return "";
}

std::string transmit(Radio& radio, std::string_view parameters) {
    // Refuses a receiver before the flag is set, while RX below works on both models.
    if (!parameters.empty() || isReceiver(radio)) return std::string(refused);
    radio.transmitting = true;
    return "";
}

std::string receive(Radio& radio, std::string_view parameters) {
    if (!parameters.empty()) return std::string(refused);
    radio.transmitting = false;
    return "";
}

// Auto-information: whether the radio sends its status on its own (the line
// server does the sending).
std::string autoInformation(Radio& radio, std::string_view parameters) {
    if (parameters != "0" && parameters != "1") return std::string(refused);
    radio.autoInformation = parameters == "1";
    return "";
}

// ---- RIT, XIT, lock, steps, channel and scan

std::string onOff(bool& setting, std::string_view parameters) {
    if (parameters != "0" && parameters != "1") return std::string(refused);
    // Only "0" and "1" get this far, so one comparison decides the value.
    setting = parameters == "1";
    return "";
}

std::string setRit(Radio& radio, std::string_view parameters) { return onOff(radio.rit, parameters); }

// A receiver has no transmit offset.
std::string setXit(Radio& radio, std::string_view parameters) {
    if (isReceiver(radio)) return std::string(refused);
    return onOff(radio.xit, parameters);
}

std::string setLock(Radio& radio, std::string_view parameters) { return onOff(radio.locked, parameters); }

std::string setScan(Radio& radio, std::string_view parameters) { return onOff(radio.scanning, parameters); }

// The digits of a text as a number, anything else read as 0.
long long digitsValue(std::string_view text) {
    // Builds the number from the left; a stray character still takes up a place, so "1x2" reads as
    // 102. Eleven digits fit easily in a long long.
    long long value = 0;
    for (const char c : text) value = value * 10 + (isDigit(c) ? c - '0' : 0);
    return value;
}

int offsetHertz(const Radio& radio) {
    // substr(1) on an empty text would throw, so an empty offset counts as zero.
    if (radio.offset.empty()) return 0;
    const auto value = static_cast<int>(digitsValue(std::string_view(radio.offset).substr(1)));
    // The sign was cut off before the digits were read and is put back here: "-0120" gives -120.
    return radio.offset.front() == '-' ? -value : value;
}

void storeOffset(Radio& radio, int hertz) {
    const int size = std::abs(hertz);
    // Zero gets a plus sign, which matches the starting "+0000".
    std::string text(1, hertz < 0 ? '-' : '+');
    // Picks one digit per turn, from thousands to units: 120 gives 0, 1, 2, 0 and so "+0120". Four
    // digits hold sizes up to 9999, and the caller's clamp stays below that.
    for (int unit = 1000; unit > 0; unit /= 10) text += static_cast<char>('0' + size / unit % 10);
    radio.offset = text;
}

// RC, RU, RD work on the offset RIT and XIT share, so only while one is on.
std::string moveOffset(Radio& radio, std::string_view parameters, int steps) {
    if (!parameters.empty() || (!radio.rit && !radio.xit)) return std::string(refused);
    // Zero steps means clear, so RC ignores the old offset; otherwise one step up from "+0120"
    // gives 130.
    const int moved = steps == 0 ? 0 : offsetHertz(radio) + steps * offsetStepHertz;
    // At the limit a further step is accepted but changes nothing: 9990 + 10 is clamped back to
    // 9990.
    storeOffset(radio, std::clamp(moved, -offsetLimitHertz, offsetLimitHertz));
    return "";
}

std::string clearOffset(Radio& radio, std::string_view parameters) { return moveOffset(radio, parameters, 0); }

std::string offsetUp(Radio& radio, std::string_view parameters) { return moveOffset(radio, parameters, 1); }

std::string offsetDown(Radio& radio, std::string_view parameters) { return moveOffset(radio, parameters, -1); }

// UP / DN: a VFO moves one tuning step; on memory the channel number moves,
// 99 wrapping to 00.
std::string step(Radio& radio, std::string_view parameters, int direction) {
    if (!parameters.empty()) return std::string(refused);
    if (radio.function == '2') {
        // Adding the channel count keeps the left side of % from going negative: down from 0 is (0
        // - 1 + 100) % 100 = 99.
        radio.channel = (radio.channel + direction + memoryChannels) % memoryChannels;
        return "";
    }
    std::string& frequency = radio.function == '1' ? radio.vfoB : radio.vfoA;
    // All three arguments must be long long, or std::clamp cannot deduce its type. A step past
    // either end stays at the end, and a VFO holding zeros jumps to 100000 on the first UP.
    const long long moved = std::clamp(digitsValue(frequency) + direction * tuningStepHertz, lowestHertz, highestHertz);
    std::string digits = std::to_string(moved);
    // The clamp leaves at most 8 digits, so the unsigned subtraction cannot wrap below zero.
    frequency = std::string(frequencyLength - digits.size(), '0') + digits;
    return "";
}

std::string stepUp(Radio& radio, std::string_view parameters) { return step(radio, parameters, 1); }

std::string stepDown(Radio& radio, std::string_view parameters) { return step(radio, parameters, -1); }

// MC: a blank (or "0") and two digits select the memory channel.
std::string selectChannel(Radio& radio, std::string_view parameters) {
    if (parameters.size() != 3 || (parameters[0] != ' ' && parameters[0] != '0') || !allDigits(parameters.substr(1))) {
        return std::string(refused);
    }
    // The selection between VFO and memory stays as it was; with a VFO in use, only the number
    // shown by IF changes.
    radio.channel = channelNumber(parameters.substr(1));
    return "";
}

// Pairs two letters with a handler. The handlers share one signature so that a plain function
// pointer can call them, even those that only read the Radio.
struct Command {
    std::string_view letters;
    std::string (*run)(Radio&, std::string_view parameters);
};

// A new command needs a handler above and a row here. The letters do not repeat, so the order of
// rows has no effect on the result.
constexpr Command commands[] = {
    {"ID", identity},      {"IF", status},          {"FA", vfoA},     {"FB", vfoB},        {"MR", memoryRead},
    {"MW", memoryWrite},   {"MD", setMode},         {"SP", setSplit}, {"FN", setFunction}, {"TX", transmit},
    {"RX", receive},       {"AI", autoInformation}, {"RT", setRit},   {"XT", setXit},      {"RC", clearOffset},
    {"RU", offsetUp},      {"RD", offsetDown},      {"UP", stepUp},   {"DN", stepDown},    {"LK", setLock},
    {"MC", selectChannel}, {"SC", setScan},
};

constexpr std::size_t letterCount = 2;

struct Starting {
    int channel;
    std::string_view frequency;
    char mode;
    char lockout;
    // Empty for a channel without a transmit half; startingRadio() then skips this field and the
    // mode after it.
    std::string_view transmitFrequency;
    char transmitMode;
};

// The channels a radio might hold after a season of use; the rest are empty.
constexpr Starting startingChannels[] = {
    {0, "00003750000", '1', '0', "", '0'},
    {1, "00007040000", '3', '0', "", '0'},
    {2, "00010120000", '3', '0', "", '0'},
    {3, "00014230000", '2', '0', "", '0'},
    {4, "00018110000", '2', '0', "", '0'},
    {5, "00021300000", '2', '0', "", '0'},
    {6, "00024950000", '2', '0', "", '0'},
    {7, "00028500000", '2', '0', "", '0'},
    {8, "00029600000", '4', '0', "", '0'},
    {9, "00014080000", '6', '0', "", '0'},
    {10, "00005000000", '5', '1', "", '0'},
    {11, "00009650000", '5', '0', "", '0'},
    {12, "00001840000", '1', '0', "", '0'},
    {15, "00003573000", '2', '0', "", '0'},
    {20, "00007074000", '2', '0', "", '0'},
    {27, "00027185000", '5', '1', "", '0'},
    {33, "00021074000", '2', '0', "", '0'},
    {45, "00010136000", '2', '0', "", '0'},
    {60, "00006195000", '5', '0', "", '0'},
    {88, "00028074000", '2', '0', "", '0'},
    {90, "00014195000", '2', '0', "00014225000", '2'},
    {91, "00007055000", '1', '0', "00007155000", '1'},
    {92, "00003795000", '1', '0', "00003850000", '1'},
    {93, "00021295000", '2', '0', "00021350000", '2'},
    {94, "00028495000", '2', '0', "00028600000", '2'},
    {95, "00014025000", '3', '0', "00014030000", '3'},
    {96, "00029620000", '4', '1', "00029520000", '4'},
};

}  // namespace

// Channels missing from the table keep MemoryChannel's defaults, which mean empty. The rest of the
// state also comes from Radio's own initial values.
Radio startingRadio() {
    Radio radio;
    for (const Starting& entry : startingChannels) {
        MemoryChannel& stored = radio.memory[static_cast<std::size_t>(entry.channel)];
        stored.frequency = std::string(entry.frequency);
        stored.mode = entry.mode;
        stored.lockout = entry.lockout;
        // Without this test the empty text would replace the eleven zeros and shorten that half's
        // MR reply.
        if (!entry.transmitFrequency.empty()) {
            stored.transmitFrequency = std::string(entry.transmitFrequency);
            stored.transmitMode = entry.transmitMode;
        }
    }
    return radio;
}

std::string respond(Radio& radio, std::string_view command) {
    // Covers an empty command too, and makes sure the substr() for the parameters starts within
    // the text.
    if (command.size() < letterCount) return std::string(refused);
    const std::string_view letters = command.substr(0, letterCount);
    for (const Command& known : commands) {
        // The letters must match exactly, so "fa" is refused. The parameters are a view into the
        // command and reach the handler unchecked.
        if (known.letters == letters) return known.run(radio, command.substr(letterCount));
    }
    return std::string(refused);
}

std::string stateText(const Radio& radio) {
    std::string text;
    text += "vfoA " + radio.vfoA + "\n";
    text += "vfoB " + radio.vfoB + "\n";
    // The std::string is needed: adding a char to a bare literal would move its pointer instead of
    // joining text.
    text += std::string("mode ") + radio.mode + "\n";
    text += std::string("function ") + radio.function + "\n";
    text += std::string("split ") + flag(radio.split) + "\n";
    text += "channel " + twoDigits(radio.channel) + "\n";
    text += std::string("transmit ") + flag(radio.transmitting) + "\n";
    for (int n = 0; n < memoryChannels; ++n) {
        const MemoryChannel& stored = radio.memory[static_cast<std::size_t>(n)];
        text += "memory " + twoDigits(n) + " " + stored.frequency + " " + stored.mode + " " + stored.lockout;
        // Lower channels have no addressable transmit half, so their lines end after the lockout.
        if (n >= firstSplitChannel) {
            text += " transmit " + stored.transmitFrequency + " " + stored.transmitMode;
        }
        text += "\n";
    }
    text += std::string("rit ") + flag(radio.rit) + "\n";
    text += std::string("xit ") + flag(radio.xit) + "\n";
    text += "offset " + radio.offset + "\n";
    text += std::string("lock ") + flag(radio.locked) + "\n";
    text += std::string("scan ") + flag(radio.scanning) + "\n";
    return text;
}

}  // namespace sim
