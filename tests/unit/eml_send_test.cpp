#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "app/settings.h"
#include "loopback_server.h"
#include "platform/errors.h"
#include "smtp/session.h"

namespace {

using S = LoopbackServer;

// The whole-text rule the streamed chunks must add up to.
std::string Stuffed(const std::string& text) {
    std::string out;
    if (!text.empty() && text[0] == '.') out += '.';
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '.' && i >= 2 && text[i - 2] == '\r' && text[i - 1] == '\n') out += '.';
    }
    return out;
}

// Runs a text through DotStuffChunk the way the file streamer does.
std::string StreamStuffed(const std::string& text, size_t chunk) {
    std::vector<char> in(chunk + 2), out(2 * chunk + 2);
    in[0] = '\r';
    in[1] = '\n';
    std::string result;
    bool first = true;
    for (size_t pos = 0; pos < text.size(); pos += chunk) {
        size_t got = std::min(chunk, text.size() - pos);
        std::copy_n(text.data() + pos, got, in.data() + 2);
        size_t length = got;
        EXPECT_TRUE(DotStuffChunk(out.data(), out.size(), length, in.data(), first));
        result.append(out.data(), length);
        in[0] = in[got];
        in[1] = in[got + 1];
        first = false;
    }
    return result;
}

TEST(DotStuffChunk, ChunksAddUpToStuffingTheWholeText) {
    const std::vector<std::string> texts = {
        ".", "..", ".\r\n.\r\n", "a\r\n.b\r\n..c", "\r\n.", "x\r\n.\r\n.\r\n.", "\r\r\n.\n.", "no dots here"};
    for (const std::string& t : texts)
        for (size_t chunk : {1u, 2u, 3u, 4u, 4096u}) EXPECT_EQ(StreamStuffed(t, chunk), Stuffed(t)) << t << chunk;

    std::mt19937 rng(7);
    const char alphabet[] = {'\r', '\n', '.', 'a'};
    for (int round = 0; round < 200; ++round) {
        std::string t(rng() % 64, 'a');
        for (char& c : t) c = alphabet[rng() % 4];
        EXPECT_EQ(StreamStuffed(t, 1 + rng() % 9), Stuffed(t)) << round;
    }
}

TEST(DotStuffChunk, WorstCaseFitsTheOutputBufferAndTooSmallIsRefused) {
    std::string worst = ".";
    while (worst.size() < 4096) worst += "\r\n.";
    worst.resize(4096);
    EXPECT_EQ(StreamStuffed(worst, 4096), Stuffed(worst));
    std::string in = "\r\n..";
    char out[2];
    size_t length = 2;
    EXPECT_FALSE(DotStuffChunk(out, sizeof out, length, in.data(), true));
}

class EmlSendTest : public ::testing::Test {
protected:
    class Conn : public CSmtpConnection {
    public:
        void Open(unsigned port) { m_socket.Connect("127.0.0.1", port); }
    };

    void SetUp() override {
        gSettings = RunSettings{};
        gSettings.timeoutMs = 2000;
        // Unique per process: ctest runs the cases of this file side by side.
        m_path = ::testing::TempDir() + "eml_send_test_" + std::to_string(getpid()) + ".eml";
    }
    void TearDown() override {
        std::remove(m_path.c_str());
        gSettings = RunSettings{};
    }
    void WriteFile(const std::string& bytes) {
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    std::string m_path;
};

TEST_F(EmlSendTest, StreamsTheFileStuffedToEveryRecipient) {
    // A leading dot, a line start split over the 4096-byte boundary, no final line end.
    std::string body = ".first\r\n";
    body += std::string(4096 - body.size() - 1, 'x') + "\r";
    body += "\n.second\r\n" + std::string(5000, 'y') + "\r\n.";
    const std::vector<std::string> sizes = {body, std::string(4094, 'z') + "\r\n"};
    for (const std::string& content : sizes) {
        WriteFile(content);
        S server({S::Line(), S::Send("250 ok\r\n"), S::Line(), S::Send("250 ok\r\n"), S::Line(),
                  S::Send("251 ok\r\n"), S::Line(), S::Send("354 go\r\n"), S::Data(), S::Send("250 done\r\n")});
        Conn c;
        c.Open(server.Port());
        c.SendEmlFile(m_path, {"to@example.com", "cc@example.com"}, "from@example.com", 4096);
        c.Disconnect(false);
        server.Join();
        EXPECT_EQ(server.Lines(), (std::vector<std::string>{"MAIL FROM:<from@example.com>", "RCPT TO:<to@example.com>",
                                                             "RCPT TO:<cc@example.com>", "DATA"}));
        EXPECT_EQ(server.Body(), Stuffed(content) + "\r\n.\r\n");
    }
}

TEST_F(EmlSendTest, FileProblemsFailBeforeAnythingIsSent) {
    struct Case {
        bool create;
        uint32_t code;
    };
    for (Case k : {Case{false, SystemErrorCode(ERR_FILE_NOT_FOUND)}, Case{true, ProtocolErrorCode(523)}}) {
        std::remove(m_path.c_str());
        if (k.create) WriteFile("");
        S server({S::Sleep(200)});
        Conn c;
        c.Open(server.Port());
        uint32_t code = 0;
        try {
            c.SendEmlFile(m_path, {"to@example.com"}, "from@example.com", 4096);
        } catch (const CMyException& e) {
            code = e.Code();
        }
        EXPECT_EQ(code, k.code);
        c.Disconnect(false);
        server.Join();
        EXPECT_EQ(server.Received(), "");
    }
}

}  // namespace
