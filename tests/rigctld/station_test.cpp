// The Station over loopback sockets and a fake serial line: clients served
// while the program waits, the port held open, transmit safety, the client
// limit and flooders.
#include "rigctld/station.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "fake_radio.h"
#include "support/fake_serial.h"
#include "support/fake_terminal.h"

namespace {

using namespace std::chrono_literals;

// One loopback connection of a test client.
class Client {
public:
    explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return connected_; }
    void send(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }
    // What has arrived; "<closed>" once the server has closed the connection.
    std::string received() {
        std::string text;
        for (;;) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 0) <= 0) return text;
            char buffer[4096];
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0) return text + "<closed>";
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool connected_ = false;
};

// The radio behind the fake line answers IF; with its status and takes sets.
struct Rig {
    std::shared_ptr<support::FakeLine> line = std::make_shared<support::FakeLine>();
    support::FakeTerminal keyboard{support::ClockMode::realTime};
    rigctld::ServingTerminal serving{keyboard, -1};
    console::Console console{serving};
    support::FakeOpener opener{line};
    radio::RadioLink link;
    std::unique_ptr<rigctld::Station> station;
    std::string command;
    std::string status = rigctld_test::statusReply("00014074000", '2', '0');
    // A radio behind a slow link: its replies arrive this long after the command.
    std::chrono::milliseconds late{0};
    std::vector<std::pair<console::Terminal::Clock::time_point, std::string>> onTheWay;

    explicit Rig(radio::LinkOptions options = {}) : link{console, opener, options} {
        line->onWrite = [this](support::FakeLine& wire, const std::string& bytes) {
            for (const char byte : bytes) {
                if (byte != '\r') {
                    command += byte;
                    continue;
                }
                if (command == "IF;") onTheWay.emplace_back(keyboard.now() + late, status);
                command.clear();
            }
            arrive(wire);
        };
        // Every wait of the program looks at the keyboard: the late bytes land then.
        keyboard.onRead([this](support::FakeTerminal&, const console::Screen&) { arrive(*line); });
        station = std::make_unique<rigctld::Station>(console, link, rigctld::Endpoint{"127.0.0.1", 0});
        serving.attach(station.get());
        link.bindPort("COM1");
        link.openLink(radio::twoStopBits);
    }
    ~Rig() { serving.attach(nullptr); }
    void arrive(support::FakeLine& wire) {
        while (!onTheWay.empty() && onTheWay.front().first <= keyboard.now()) {
            wire.incoming += onTheWay.front().second;
            onTheWay.erase(onTheWay.begin());
        }
    }
    std::uint16_t port() const { return station->port(); }
    // The program waiting for the keyboard, as the menu does.
    void idle(std::chrono::milliseconds duration = 100ms) { console.pause(duration); }
    // Waits (serving) until the client has received something.
    std::string answerOf(Client& client) {
        std::string text;
        for (int i = 0; i < 50 && text.empty(); ++i) {
            idle(20ms);
            text = client.received();
        }
        return text;
    }
};

TEST(Station, AnswersAClientWhileTheProgramWaits) {
    Rig rig;
    Client client(rig.port());
    ASSERT_TRUE(client.connected());
    client.send("f\n+v\n");
    std::string answer = rig.answerOf(client);
    for (int i = 0; i < 10 && answer.find("RPRT 0") == std::string::npos; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer, "14074000\nget_vfo:\nVFO: VFOA\nRPRT 0\n");
}

TEST(Station, ARemoteRadiosLateReplyIsWaitedForWithinTheLinkDelay) {
    Rig rig(radio::LinkOptions{400ms, nullptr});
    rig.late = 350ms;
    Client client(rig.port());
    client.send("f\n");
    std::string answer;
    for (int i = 0; i < 10 && answer.find('\n') == std::string::npos; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer, "14074000\n");
}

TEST(Station, WithoutALinkDelayALateReplyIsAnErrorForTheClient) {
    Rig rig;
    rig.late = 350ms;
    Client client(rig.port());
    client.send("f\n");
    std::string answer;
    for (int i = 0; i < 10 && answer.find('\n') == std::string::npos; ++i) answer += rig.answerOf(client);
    EXPECT_EQ(answer.rfind("RPRT -", 0), 0u) << answer;
}

TEST(Station, AClientsWriteWaitsForTheEndOfAScreensExchange) {
    Rig rig;
    Client client(rig.port());
    // A screen's exchange: the client's line arrives during its pause.
    rig.link.sendLine("IF;");
    client.send("F 7074000\n");
    rig.link.pauseLoop(50 * radio::pauseStep);
    EXPECT_EQ(rig.line->wire, "IF;\r");
    EXPECT_EQ(client.received(), "");
    rig.link.readPending();
    // The screen's next exchange: the client's write goes first, built on
    // the status just read (VFO A in use), with no exchange of its own.
    rig.link.sendLine("FA;");
    EXPECT_EQ(rig.line->wire, "IF;\rFA00007074000;\rFA;\r");
    rig.link.pauseLoop(5 * radio::pauseStep);
    EXPECT_EQ(client.received(), "RPRT 0\n");
}

TEST(Station, ReadsDuringAScreensPauseAreAnsweredFromItsNewestStatus) {
    Rig rig;
    rig.link.sendLine("IF;");
    rig.link.pauseLoop(20 * radio::pauseStep);
    rig.link.readPending();
    Client client(rig.port());
    rig.link.sendLine("FA;");
    client.send("f\nt\n");
    rig.link.pauseLoop(50 * radio::pauseStep);
    EXPECT_EQ(client.received(), "14074000\n0\n");
    EXPECT_EQ(rig.line->wire, "IF;\rFA;\r");
}

TEST(Station, HoldsThePortOpenAcrossTheScreensOpenAndClose) {
    Rig rig;
    rig.link.closeLink();
    EXPECT_TRUE(rig.link.isOpen());
    rig.link.bindPort("COM1");
    rig.link.openLink(radio::oneStopBit);  // no "File already open"
    EXPECT_EQ(rig.line->opens.size(), 1u);
}

TEST(Station, AClientThatKeyedAndLeftLeavesTheRadioReceiving) {
    Rig rig;
    {
        Client keyer(rig.port());
        keyer.send("T 1\n");
        EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
        EXPECT_EQ(rig.line->wire, "TX;\r");
    }
    rig.idle();
    rig.idle();
    EXPECT_EQ(rig.line->wire, "TX;\rRX;\r");
}

TEST(Station, EndingTheProgramWhileKeyedSendsReceive) {
    Rig rig;
    Client keyer(rig.port());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    rig.station.reset();
    EXPECT_EQ(rig.line->wire, "TX;\rRX;\r");
}

TEST(Station, EndingWithTheDeviceGoneEndsQuietly) {
    Rig rig;
    Client keyer(rig.port());
    keyer.send("T 1\n");
    EXPECT_EQ(rig.answerOf(keyer), "RPRT 0\n");
    rig.line->gone = true;  // the write of RX; fails: nothing may escape the ending
    rig.station.reset();
    EXPECT_EQ(rig.line->wire, "TX;\r");
}

TEST(Station, TheRadiosRefusalsDoNotDropAClient) {
    Rig rig;
    rig.status = rigctld_test::statusReply("00003750000", '1', '2');  // on memory: F is rejected
    Client client(rig.port());
    const int lines = rigctld::refusalLimit + 4;
    std::string text;
    for (int i = 0; i < lines; ++i) text += "F 7074000\n";
    client.send(text);
    std::string answers;
    while (answers.size() < lines * std::string("RPRT -9\n").size() && answers.find("<closed>") == std::string::npos) {
        const std::string more = rig.answerOf(client);
        if (more.empty()) break;
        answers += more;
    }
    std::string expected;
    for (int i = 0; i < lines; ++i) expected += "RPRT -9\n";
    EXPECT_EQ(answers, expected);
}

TEST(Station, ClientsBeyondTheLimitAreClosedAndTheOthersServed) {
    Rig rig;
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i <= rigctld::maxClients; ++i) clients.push_back(std::make_unique<Client>(rig.port()));
    rig.idle();
    EXPECT_EQ(clients.back()->received(), "<closed>");
    clients.front()->send("\\chk_vfo\n");
    EXPECT_EQ(rig.answerOf(*clients.front()), "0\n");
}

TEST(Station, AFlooderIsDisconnectedAndTheOthersAreNot) {
    Rig rig;
    Client flooder(rig.port());
    Client quiet(rig.port());
    std::string garbage;
    for (int i = 0; i < rigctld::refusalLimit + 8; ++i) garbage += std::string(rigctld::lineLimit + 10, 'x') + "\n";
    flooder.send(garbage);
    std::string flooded;
    for (int i = 0; i < 20 && !flooded.ends_with("<closed>"); ++i) flooded += rig.answerOf(flooder);
    EXPECT_TRUE(flooded.ends_with("<closed>"));
    EXPECT_TRUE(flooded.starts_with("RPRT -1\n"));
    quiet.send("f\n");
    EXPECT_EQ(rig.answerOf(quiet), "14074000\n");
    EXPECT_EQ(rig.line->wire, "IF;\r");  // the garbage reached nothing
}

}  // namespace
