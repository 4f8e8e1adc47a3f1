#include <gtest/gtest.h>

#include "core/settings.h"
#include "mime/message.h"
#include "support/settings_reset.h"

namespace {
class MessageModel : public FreshSettingsTest {};
}  // namespace

TEST(MailAddress, ParsesTheThreeForms) {
    struct Case {
        const char* text;
        const char* name;
        const char* address;
    } cases[] = {
        {"John Doe <john@example.com>", "John Doe", "john@example.com"},
        {"  john@example.com (John Doe)  ", "John Doe", "john@example.com"},
        {"john@example.com", "", "john@example.com"},
        {"<>", "", "<>"},
        {"Ann <ann@x.org> trailing words", "Ann", "ann@x.org"},
        {"\"Doe, John\" <j@x.org>", "\"Doe, John\"", "j@x.org"},
        {"a@b.c ()", "", "a@b.c ()"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        CMailAddress a(std::string(c.text));
        EXPECT_EQ(a.m_name, c.name) << c.text;
        EXPECT_EQ(a.m_address, c.address) << c.text;
    }
}

TEST(AddressList, Normalize) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {";a@x.org;;b@x.org\r\nc@x.org;", "a@x.org,b@x.org,c@x.org"},
        {",,,", ""},
        {"a@x.org", "a@x.org"},
        {"a@x.org,,,,b@x.org", "a@x.org,b@x.org"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        NormalizeAddressList(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST_F(MessageModel, RecipientListsSplitOnlyAfterAnAddress) {
    CMailMessage m;
    EXPECT_EQ(m.AddRecipientList("a@x.org (Doe, John), b@x.org", kRecipientTo), 1);
    ASSERT_EQ(m.RecipientCount(kRecipientTo), 2);
    EXPECT_EQ(m.RecipientAt(0, kRecipientTo)->m_name, "Doe, John");
    EXPECT_EQ(m.RecipientAt(0, kRecipientTo)->m_address, "a@x.org");
    EXPECT_EQ(m.RecipientAt(1, kRecipientTo)->m_address, "b@x.org");

    EXPECT_EQ(m.AddRecipientList("Doe, John <j@x.org>", kRecipientCc), 1);
    ASSERT_EQ(m.RecipientCount(kRecipientCc), 1);
    EXPECT_EQ(m.RecipientAt(0, kRecipientCc)->m_name, "Doe, John");

    EXPECT_EQ(m.AddRecipientList("   ", kRecipientBcc), 0);
    EXPECT_EQ(m.AddRecipientList("a@x.org", 7), 0);
    EXPECT_EQ(m.RecipientCount(7), 0);
    EXPECT_EQ(m.RecipientAt(0, 7), nullptr);
    EXPECT_EQ(m.AddRecipientAddress(CMailAddress("N", "n@x.org"), 3), -1);
    EXPECT_EQ(m.AddRecipientAddress(CMailAddress("N", "n@x.org"), kRecipientTo), 2);
    m.RemoveRecipient(0, kRecipientTo);
    EXPECT_EQ(m.RecipientAt(0, kRecipientTo)->m_address, "b@x.org");
}

TEST_F(MessageModel, SetTextNormalisesLineEnds) {
    CMailBodyPart p;
    p.m_contentType = "text/html";
    p.SetText("a\rb\r\nc\nd");
    EXPECT_EQ(p.m_text, "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(p.m_contentType, "text/plain");
}

TEST_F(MessageModel, SetMimeMovesTheBodyIntoAChild) {
    CMailMessage empty;
    empty.SetMime(1);
    EXPECT_EQ(empty.m_root.m_contentType, "multipart/mixed");
    EXPECT_EQ(empty.m_root.ChildCount(), 0u);
    EXPECT_EQ(empty.m_root.m_text, "This is a multi-part message in MIME format");

    CMailMessage m;
    m.SetCharset("UTF-8");
    m.SetPlainText("hello");
    m.SetMime(1);
    m.SetMime(1);  // a second call changes nothing
    ASSERT_EQ(m.m_root.ChildCount(), 1u);
    EXPECT_EQ(m.PartAt(0).m_contentType, "text/plain");
    EXPECT_EQ(m.PartAt(0).m_text, "hello");
    EXPECT_EQ(m.PartAt(0).m_charset, "UTF-8");
    EXPECT_EQ(m.PartAt(0).m_parent, &m.m_root);

    m.SetPlainText("replaced");
    EXPECT_EQ(m.m_root.ChildCount(), 1u);
    EXPECT_EQ(m.PartAt(0).m_text, "replaced");

    m.AddHtml("<p>x</p>");
    m.AddHtml("<p>y</p>");
    ASSERT_EQ(m.m_root.ChildCount(), 2u);
    EXPECT_EQ(m.PartAt(1).m_contentType, "text/html");
    EXPECT_EQ(m.PartAt(1).m_text, "<p>y</p>");
}

TEST_F(MessageModel, BoundariesNewAndOldStyle) {
    CMailBodyPart a, b;
    EXPECT_EQ(a.m_boundary.size(), 26u);
    EXPECT_EQ(a.m_boundary.rfind("----=_Part_", 0), 0u);
    EXPECT_EQ(a.m_boundary.find_first_not_of("0123456789ABCDEF", 11), std::string::npos);
    EXPECT_NE(a.m_boundary, b.m_boundary);

    gSettings.oldStyle = 1;
    CMailBodyPart old;
    EXPECT_EQ(old.m_boundary.size(), 36u);
    EXPECT_EQ(std::count(old.m_boundary.begin(), old.m_boundary.end(), '-'), 4);
}

TEST_F(MessageModel, CopiesAreDeepAndRepointParents) {
    CMailBodyPart outer;
    outer.m_contentType = "multipart/related";
    CMailBodyPart inner;
    inner.m_contentType = "multipart/alternative";
    inner.AddChild(CMailBodyPart());
    outer.AddChild(inner);
    outer.m_encoded.data.reset(new char[3]);
    outer.m_encoded.length = 3;

    CMailBodyPart copy(outer);
    EXPECT_EQ(copy.m_boundary, outer.m_boundary);
    EXPECT_EQ(copy.m_encoded.length, 0u);
    EXPECT_EQ(copy.m_encoded.data, nullptr);
    ASSERT_EQ(copy.ChildCount(), 1u);
    EXPECT_EQ(copy.ChildAt(0).m_parent, &copy);
    EXPECT_EQ(copy.ChildAt(0).ChildAt(0).m_parent, &copy.ChildAt(0));
    EXPECT_EQ(copy.ChildAt(0).m_boundary, outer.ChildAt(0).m_boundary);
    EXPECT_NE(&copy.ChildAt(0), &outer.ChildAt(0));
    EXPECT_EQ(copy.FindChildByType("multipart/alternative"), &copy.ChildAt(0));
    EXPECT_EQ(copy.FindChildByType("Multipart/Alternative"), nullptr);
    EXPECT_THROW(copy.ChildAt(5), std::invalid_argument);
    copy.RemoveChild(0);
    EXPECT_EQ(copy.ChildCount(), 0u);
}
