#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "core/settings.h"
#include "support/loopback_server.h"
#include "platform/errors.h"
#include "smtp/session.h"
#include "support/settings_reset.h"
#include "support/stuffer_util.h"

namespace {

using S = LoopbackServer;

class EmlSendTest : public FreshSettingsTest {
protected:
    class Conn : public CSmtpConnection {
    public:
        void Open(unsigned port) { m_socket.Connect("127.0.0.1", port); }
    };

    void SetUp() override {
        FreshSettingsTest::SetUp();
        gSettings.timeoutMs = 2000;
        // Unique per process: ctest runs the cases of this file side by side.
        m_path = ::testing::TempDir() + "eml_send_test_" + std::to_string(getpid()) + ".eml";
    }
    void TearDown() override {
        std::remove(m_path.c_str());
        FreshSettingsTest::TearDown();
    }
    void WriteFile(const std::string& bytes) {
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    std::string m_path;
};

TEST_F(EmlSendTest, StreamsTheFileStuffedToEveryRecipient) {
    // A leading dot, a line start split over a block edge, bare LF line ends, no final
    // line end; and a file that fills one block exactly.
    constexpr size_t kBlock = 4096;
    std::string body = ".first\r\n";
    body += std::string(kBlock - body.size() - 1, 'x') + "\r";
    body += "\n.second\n.\n" + std::string(5000, 'y') + "\r\n.";
    const std::vector<std::string> sizes = {body, std::string(kBlock - 2, 'z') + "\r\n"};
    for (const std::string& content : sizes) {
        WriteFile(content);
        S server({S::Line(), S::Send("250 ok\r\n"), S::Line(), S::Send("250 ok\r\n"), S::Line(),
                  S::Send("251 ok\r\n"), S::Line(), S::Send("354 go\r\n"), S::Data(), S::Send("250 done\r\n")});
        Conn c;
        c.Open(server.Port());
        c.SendEmlFile(m_path, {"to@example.com", "cc@example.com"}, "from@example.com", kBlock);
        c.Disconnect(false);
        server.Join();
        EXPECT_EQ(server.Lines(), (std::vector<std::string>{"MAIL FROM:<from@example.com>", "RCPT TO:<to@example.com>",
                                                             "RCPT TO:<cc@example.com>", "DATA"}));
        // CR LF line ends, stuffed, and the end of data: as if fed whole.
        EXPECT_EQ(server.Body(), StuffWhole(content));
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
