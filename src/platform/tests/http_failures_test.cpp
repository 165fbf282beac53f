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
        const Result<HttpAnswer> answer = http_get(client, test.url, 1024);
        ASSERT_FALSE(answer) << test.url;
        EXPECT_THAT(answer.error(), testing::StartsWith(test.english)) << test.url;
        const Phrase said = http_failure_phrase(answer.error());
        EXPECT_EQ(said.en, answer.error());
        const std::string details = answer.error().substr(test.english.size());
        EXPECT_EQ(said.fr, test.french + details) << test.url;
        EXPECT_THAT(details, testing::EndsWith(")"));
        EXPECT_GT(details.size(), 2U) << "the client's own words are kept";
    }
}

TEST(HttpFailures, AnyOtherFailureKeepsItsOwnWordsInBothLanguages) {
    for (const std::string_view text : {"the answer is larger than 10 bytes", "Unsupported protocol",
                                        "the server's name could not be resolved", ""}) {
        EXPECT_EQ(http_failure_phrase(text), Phrase::same(std::string(text)));
    }
}

} // namespace
} // namespace korvel::platform
