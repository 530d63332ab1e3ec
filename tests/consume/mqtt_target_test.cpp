// The MQTT output URL: what each good form means, and a reason for each bad one.
#include <gtest/gtest.h>

#include "tests/support/host_test.h"
#include "tools/consume/mqtt_target.h"
#include "tools/consume/mqtt_texts.h"

namespace {

using consume::MqttTarget;
namespace texts = consume::mqtt_texts;

class MqttUrl : public testing_support::HostTest {};

TEST_F(MqttUrl, ReadsEachPartAndTheDefaultPorts)
{
    struct Case {
        const char* url;
        bool tls;
        const char* user;
        const char* host;
        int port;
        const char* prefix;
    };
    const Case cases[] = {
        {"mqtt://broker/acc", false, "", "broker", 1883, "acc"},
        {"mqtts://broker/acc", true, "", "broker", 8883, "acc"},
        {"mqtt://consumer-1@127.0.0.1:1884/acc", false, "consumer-1", "127.0.0.1", 1884, "acc"},
        {"mqtts://u@broker.example:65535/site/a", true, "u", "broker.example", 65535, "site/a"},
        {"mqtt://[::1]/acc", false, "", "::1", 1883, "acc"},
        {"mqtts://u@[fe80::1]:8884/acc", true, "u", "fe80::1", 8884, "acc"},
        // The last '@' ends the user, so a user may be an e-mail address.
        {"mqtt://ops@site.example@broker/acc", false, "ops@site.example", "broker", 1883, "acc"},
    };
    for (const Case& c : cases) {
        MqttTarget target;
        std::string error;
        ASSERT_TRUE(consume::parseMqttTarget(c.url, target, error)) << c.url << ": " << error;
        EXPECT_EQ(target.tls, c.tls) << c.url;
        EXPECT_EQ(target.user, c.user) << c.url;
        EXPECT_EQ(target.host, c.host) << c.url;
        EXPECT_EQ(target.port, c.port) << c.url;
        EXPECT_EQ(target.prefix, c.prefix) << c.url;
        EXPECT_TRUE(consume::isMqttUrl(c.url)) << c.url;
    }
    // Events without a channel go under passthrough.
    EXPECT_EQ(consume::topicOf("site/a", "tessaro.measurements"), "site/a/tessaro.measurements");
    EXPECT_EQ(consume::topicOf("acc", ""), "acc/passthrough");
}

TEST_F(MqttUrl, RefusesMalformedUrlsWithTheReason)
{
    struct Case {
        std::string url;
        const char* reason;
    };
    const Case cases[] = {
        {"http://broker/acc", texts::badScheme},    {"MQTT://broker/acc", texts::badScheme},
        {"mqtt:/broker/acc", texts::badScheme},     {"mqtt://broker", texts::missingPrefix},
        {"mqtt://broker/", texts::missingPrefix},   {"mqtt://u:secret@broker/acc", texts::passwordInUrl},
        {"mqtt://@broker/acc", texts::emptyUser},   {"mqtt:///acc", texts::emptyHost},
        {"mqtt://u@:1883/acc", texts::emptyHost},   {"mqtt://broker:/acc", texts::badPort},
        {"mqtt://broker:0/acc", texts::badPort},    {"mqtt://broker:65536/acc", texts::badPort},
        {"mqtt://broker:18x3/acc", texts::badPort}, {"mqtt://broker:-1/acc", texts::badPort},
        {"mqtt://[::1/acc", texts::badBrackets},    {"mqtt://[::1]x/acc", texts::badBrackets},
        {"mqtt://broker/acc/+", texts::badPrefix},  {"mqtt://broker/acc/#", texts::badPrefix},
        {"mqtt://broker/acc/", texts::badPrefix},   {std::string("mqtt://broker/a\0b", 17), texts::badPrefix},
    };
    for (const Case& c : cases) {
        MqttTarget target;
        target.host = "untouched";
        std::string error;
        EXPECT_FALSE(consume::parseMqttTarget(c.url, target, error)) << c.url;
        EXPECT_EQ(error, std::string(c.reason) + c.url);
        EXPECT_EQ(target.host, "untouched") << c.url;
    }
    EXPECT_FALSE(consume::isMqttUrl("events.jsonl"));
    EXPECT_FALSE(consume::isMqttUrl("mqtt:/x"));
}

} // namespace
