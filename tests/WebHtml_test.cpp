// HTML escaping for text and attributes, the page frame, and the stylesheet
// served by the server itself.
#include <gtest/gtest.h>

#include "WebClient.h"
#include "ZOLTWebHtml.h"

using namespace ZOLTWebHtml;

namespace {

// Holds the escaping and page-frame functions to exact output. The two escapers run over tables of
// raw and expected text, and the whole result is compared, so a character missed or escaped twice
// fails the case. The page is searched for what it must contain and for what it must not. The last
// test starts a server on loopback and fetches the stylesheet through the raw client, tying the
// route to the text the other tests inspect.
struct CaseRc {
    std::string raw, escaped;
};

TEST(WebHtml, TextEscapesEveryCharacterThatOpensMarkup) {
    // Text that looks escaped already is escaped again: "&amp;" becomes "&amp;amp;", so a caller
    // must escape once and no more. Bytes above ASCII, as in the UTF-8 name, pass unchanged.
    const CaseRc cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"&amp;", "&amp;amp;"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
        {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},
    };
    for (const CaseRc& c : cases) EXPECT_EQ(Text(c.raw), c.escaped) << c.raw;
}

TEST(WebHtml, AnAttributeKeepsOnlyLettersAndDigitsAsThey) {
    // Spaces are encoded as well as quotes, since a space would end an attribute value written
    // without quotes.
    const CaseRc cases[] = {
        {"team42", "team42"},
        {"\" onmouseover=alert(1)", "&#x22;&#x20;onmouseover&#x3D;alert&#x28;1&#x29;"},
        {"x' autofocus '", "x&#x27;&#x20;autofocus&#x20;&#x27;"},
        {"a`b", "a&#x60;b"},
        {"<>&", "&#x3C;&#x3E;&#x26;"},
        {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},
    };
    for (const CaseRc& c : cases) EXPECT_EQ(Attribute(c.raw), c.escaped) << c.raw;
}

TEST(WebHtml, APageLoadsOnlyOurStylesheetAndFitsAPhone) {
    // The title is given raw and escaped by Page, while the second argument lands in the page as
    // markup, so the caller escapes what goes into it.
    const std::string page = Page({"<b>Ladder</b> & 'co'", "<p>hello</p>"});
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<title>&lt;b&gt;Ladder&lt;/b&gt; &amp; &#39;co&#39;</title>"), std::string::npos);
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"), std::string::npos);
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"/style.css\">"), std::string::npos);
    EXPECT_NE(page.find("<p>hello</p>"), std::string::npos);
    // The "//" entry also catches addresses that leave out the scheme.
    for (const char* elsewhere : {"http:", "https:", "//", "<script", "src="})
        EXPECT_EQ(page.find(elsewhere), std::string::npos) << elsewhere;
    for (const char* elsewhere : {"url(", "@import", "http"})
        EXPECT_EQ(Stylesheet().find(elsewhere), std::string::npos) << elsewhere;
}

TEST(WebHtml, TheServerServesTheStylesheet) {
    ZOLTWebServer::ServerAr server = ZOLTWebServer::Make(ZOLTWebServer::SettingsRc());
    RouteStylesheet(*server);
    std::string error;
    ASSERT_TRUE(ZOLTWebServer::Start(*server, error)) << error;
    WebClient::AnswerRc answer = WebClient::Ask(ZOLTWebServer::Port(*server), WebClient::Get(STYLESHEET_PATH));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["content-type"], "text/css; charset=utf-8");
    EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(answer.body, Stylesheet());
}

} // namespace
