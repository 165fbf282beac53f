#include "base/channel.h"
#include "platform/documentation.h"
#include "platform/http.h"
#include "platform/manual/html.h"

#include <gmock/gmock.h>

namespace korvel::platform {
namespace {

using namespace testing;

constexpr EmbeddedFile files[] = {
    {"_index.md", "+++\ntitle = \"Start\"\n+++\nHello"},
    {"hidden.md", "+++\ndraft = \"true\"\n+++\n"},
    {"bare.md", "+++\ntitle = \"Never closed\"\n"},
    {"images/a.png", "picture"},
    {"ports.md", "+++\ntitle = \"Ports & <Vents>\"\ndescription = \"Up to ka = 1.5\"\n+++\n\n"
                 "## Tuning, at last\r\n"
                 "  - See [Q](@/driver-processing.md#peq-q) and [export](@/export.md).\n\n"
                 "  {{< shot src=\"a.png\" alt=\"A port\" />}}\n"
                 "### Kaiser β {#kaiser-b}"},
};

long status_of(const std::string& url) {
    return http_status(url, std::chrono::seconds(30)).value_or(0);
}

TEST(Manual, ListsThePagesThatAreNotDrafts) {
    EXPECT_THAT(docs_pages(files),
                ElementsAre(FieldsAre("bare", "bare", "", StartsWith("+++")), FieldsAre("index", "Start", "", "Hello"),
                            FieldsAre("ports", _, "Up to ka = 1.5", _)));
}

TEST(Manual, ListsThePagesOfTheNearFieldLimitsAndOfTheSpectrogramTransforms) {
    EXPECT_THAT(docs_pages(),
                IsSupersetOf({FieldsAre("near-field-physics", "Near-Field Measurement Limits",
                                        "Why a loudspeaker near-field measurement holds up to ka = 1.5 once its exact "
                                        "near field is taken: near and far fields of a piston, a cone against a flat "
                                        "piston, directivity, and splicing.",
                                        _),
                              FieldsAre("spectrogram-transforms", "Spectrogram Transforms",
                                        "How Korvel computes a spectrogram: constant-Q (Morlet) transform, STFT, "
                                        "cumulative spectral decay (CSD) and burst decay, and their time/frequency "
                                        "trade-offs.",
                                        _)}));
}

TEST(Manual, AResourceStandsAlone) {
    for (const char* uri : {"korvel://docs/ports", "ports#x", "korvel://docs/korvel://docs/ports"})
        EXPECT_EQ(docs_resource_text(uri, files),
                  "# Ports & <Vents>\n\n## Tuning, at last\n"
                  "  - See [Q](korvel://docs/driver-processing#peq-q) and [export](korvel://docs/export).\n\n"
                  "[Figure: A port]\n### Kaiser β {#kaiser-b}\n");
    for (const char* uri : {"hidden", "Ports", "ports.md", ""})
        EXPECT_EQ(docs_resource_text(uri, files), std::nullopt) << uri;
    EXPECT_THAT(docs_resource_text("korvel://docs/index"), Optional(StartsWith("# Korvel Documentation\n\n")));
}

TEST(Manual, APageHasAnchorsLinksAndPictures) {
    EXPECT_THAT(manual_page_html(*docs_page("ports", files), docs_pages(files)),
                AllOf(HasSubstr("<h1>Ports &amp; &lt;Vents></h1>"),
                      HasSubstr(R"(<h2>Tuning, at last <a id="tuning-at-last"></a></h2>)"),
                      HasSubstr(R"(<h3>Kaiser β <a id="kaiser-b"></a></h3>)"),
                      HasSubstr(R"(href="/doc/korvel/driver-processing/#peq-q")"),
                      HasSubstr(R"(<img src="/doc/korvel/images/a.png" alt="A port">)")));
}

TEST(ManualServer, ServesTheManualAndNothingElse) {
    const ManualServer server = ManualServer::start(files).value();
    for (const char* path : {"", "ports", "ports/", "images/a.png"})
        EXPECT_EQ(status_of(server.url() + path), 200) << path;
    for (const char* path : {"hidden/", "ports.md", "%2e%2e/%2e%2e/etc/passwd", "../"})
        EXPECT_EQ(status_of(server.url() + path), 404) << path;
    EXPECT_NE(ManualServer::start(files).value().url(), server.url());
}

TEST(Documentation, OpensTheOnlineManualOnlyWhenItAnswers) {
    const ManualServer site = ManualServer::start(files).value();
    Channel<std::string> opened;
    const auto address_opened = [&](const std::string& online) {
        Documentation documentation([&](std::string_view url) { return opened.send(std::string(url)), Status(); },
                                    online);
        documentation.open("ports#kaiser-b");
        return opened.receive().value();
    };
    EXPECT_EQ(address_opened(site.url()), site.url() + "ports/#kaiser-b");
    for (const std::string& online : {std::string(), site.url() + "gone/"})
        EXPECT_THAT(address_opened(online),
                    AllOf(Not(StartsWith(site.url())), EndsWith("/doc/korvel/ports/#kaiser-b")));
}

TEST(Documentation, GivesTheAddressThatNoBrowserCouldShow) {
    Channel<bool> woken;
    const auto unopened = [&](const std::string& online, Status browsed) {
        Documentation documentation([&](std::string_view) { return browsed; }, online, [&] { woken.send(true); });
        documentation.open("ports#kaiser-b");
        woken.receive();
        return documentation.take_unopened();
    };
    const Status no_launcher = fail("no launcher was found: install xdg-utils");
    EXPECT_THAT(unopened("", no_launcher),
                ElementsAre(AllOf(StartsWith("http://127.0.0.1:"), EndsWith("/doc/korvel/ports/#kaiser-b"))));
    const ManualServer site = ManualServer::start(files).value();
    EXPECT_THAT(unopened(site.url(), no_launcher), ElementsAre(EndsWith("/doc/korvel/ports/#kaiser-b")));
    EXPECT_THAT(unopened(site.url(), {}), IsEmpty());
}

TEST(Documentation, OffersOnlyThePagesThatItCanOpen) {
    const Documentation local([](std::string_view) { return Status(); }, "");
    EXPECT_TRUE(local.has_page(""));
    EXPECT_TRUE(local.has_page("hfd-export/"));
    EXPECT_FALSE(local.has_page("no-such-page/"));
    EXPECT_FALSE(local.has_page("HFD-export"));
    const Documentation online([](std::string_view) { return Status(); }, "https://manual.invalid/");
    EXPECT_TRUE(online.has_page("release-notes/"));
}

} // namespace
} // namespace korvel::platform
