#include "base/language.h"
#include "platform/http.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace korvel::platform {
namespace {

/// A socket on the loopback that listens, and with `garbage` answers each connection with bytes that are no TLS.
class Listener {
public:
    explicit Listener(bool garbage) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (garbage)
            server_ = std::jthread([fd = fd_] {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0)
                    return;
                constexpr std::string_view reply = "this is no handshake\r\n\r\n";
                std::ignore = ::write(client, reply.data(), reply.size());
                ::shutdown(client, SHUT_RDWR);
                ::close(client);
            });
    }
    ~Listener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::jthread server_;
};

/// A loopback port that nothing listens on.
int closed_port() {
    const Listener gone(false);
    return gone.port();
}

TEST(HttpFailures, TheCommonOnesAreSaidInFrenchWithTheClientsWordsKept) {
    const Listener silent(false);
    const Listener no_tls(true);
    struct Case {
        std::string url;
        std::string english;
        std::string french;
    };
    const std::vector<Case> cases{
        {"https://nowhere.invalid/", "the server's name could not be resolved (",
         "le nom du serveur est introuvable ("},
        {sformat("http://127.0.0.1:{}/", closed_port()), "no connection to the server could be made (",
         "aucune connexion au serveur n'a pu être établie ("},
        {sformat("http://127.0.0.1:{}/", silent.port()), "the server did not answer in time (",
         "le serveur n'a pas répondu à temps ("},
        {sformat("https://127.0.0.1:{}/", no_tls.port()), "the secure connection failed (",
         "la connexion sécurisée a échoué ("},
    };
    const HttpClient client{.timeout = std::chrono::milliseconds(1500)};
    for (const Case& test : cases) {
        const PhraseResult<HttpAnswer> answer = http_get(client, test.url, 1024);
        ASSERT_FALSE(answer) << test.url;
        const Phrase& said = answer.error();
        EXPECT_THAT(said.en, testing::StartsWith(test.english)) << test.url;
        const std::string details = said.en.substr(test.english.size());
        EXPECT_EQ(said.fr, test.french + details) << test.url;
        EXPECT_THAT(details, testing::EndsWith(")"));
        EXPECT_GT(details.size(), 2U) << "the client's own words are kept";
    }
}

TEST(HttpFailures, AnAddressRefusedBeforeAnyRequestIsSaidInBothLanguages) {
    struct Case {
        std::string url;
        std::string english;
        std::string french;
    };
    const std::vector<Case> cases{
        {"http://example.com/", "\"http://example.com/\" is not an HTTPS address",
         "«\u00a0http://example.com/\u00a0» n'est pas une adresse HTTPS"},
        {"not an address", "\"not an address\" is not a web address",
         "«\u00a0not an address\u00a0» n'est pas une adresse web"},
    };
    for (const Case& test : cases) {
        const PhraseResult<HttpAnswer> answer = http_get({}, test.url, 1024);
        ASSERT_FALSE(answer) << test.url;
        EXPECT_THAT(answer.error().en, testing::StartsWith(test.english));
        EXPECT_THAT(answer.error().fr, testing::StartsWith(test.french));
        EXPECT_EQ(check_service_address(test.url).error(), answer.error()) << "the check and the request say the same";
    }
}

} // namespace
} // namespace korvel::platform
