#include "ManagerFixture.h"

#include "manager/ProxyChoice.h"
#include "support/ScriptedServer.h"

namespace {

TScript Ok(const std::string &body)
{
    return TScript()
        .ReadUntil("\r\n\r\n")
        .Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        .Close();
}

} // namespace

TEST(ProxyChoice, ProxyAddressesAreReadAsCurlAndWgetReadThem)
{
    const struct
    {
        const char *Text;
        const char *Host;
        uint16_t Port;
        const char *UserName;
        const char *Password;
    } accepted[] = {
        {"http://user:p%40ss@127.0.0.1:3128/", "127.0.0.1", 3128, "user", "p@ss"},
        {"proxy.example:8080", "proxy.example", 8080, "", ""},
        {"proxy.example", "proxy.example", 80, "", ""},
        {"  HTTP://proxy.example:8080  ", "proxy.example", 8080, "", ""},
        {"http://proxy.example:3128/some/path?x", "proxy.example", 3128, "", ""},
        {"http://u:pa/ss@proxy:3128", "proxy", 3128, "u", "pa/ss"},
        {"u@proxy:", "proxy", 80, "u", ""},
        {"http://[::1]:3128/", "[::1]", 3128, "", ""},
        {"u:p@[fd00::2]", "[fd00::2]", 80, "u", "p"},
    };
    for (const auto &c : accepted) {
        const TProxyAddress address = ParseProxyAddress(c.Text);
        EXPECT_EQ(address.Error, "") << c.Text;
        EXPECT_EQ(address.Host, c.Host) << c.Text;
        EXPECT_EQ(address.Port, c.Port) << c.Text;
        EXPECT_EQ(address.UserName, c.UserName) << c.Text;
        EXPECT_EQ(address.Password, c.Password) << c.Text;
    }
    const struct
    {
        const char *Text;
        const char *Error;
    } refused[] = {
        {"socks5://proxy:1080",
         "the scheme \"socks5://\" is not supported; proxies are reached with http://"},
        {"proxy:80x", "the port \"80x\" is not a number from 1 to 65535"},
        {"proxy:0", "the port \"0\" is not a number from 1 to 65535"},
        {"proxy:65536", "the port \"65536\" is not a number from 1 to 65535"},
        {"http://:3128", "it names no host"},
        {"http://u:%zz@proxy",
         "the user name or password holds a \"%\" that is not followed by two hex digits"},
        {"http://u:a%0d%0aX:1@proxy", "the user name or password holds a control character"},
        {"[proxy]:3128", "\"[proxy]:3128\" is not an IPv6 address in brackets"},
        {"[::1:3128", "\"[::1:3128\" is not an IPv6 address in brackets"},
        {"[::1]x:3128", "\"[::1]x:3128\" has text after the address's \"]\""},
        {"::1:3128", "\"::1\" is not a host name"},
        {"pro xy:3128", "\"pro xy\" is not a host name"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(ParseProxyAddress(c.Text).Error, c.Error) << c.Text;
}

TEST(ProxyChoice, NoProxyExcludesHostsAsCurlDoes)
{
    const struct
    {
        const char *List;
        const char *Host;
        bool Excluded;
    } cases[] = {
        {"example.org", "example.org", true},
        {"example.org", "www.Example.ORG", true},
        {".example.org", "example.org", true},
        {".example.org", "deep.www.example.org", true},
        {"example.org", "notexample.org", false},
        {"example.org", "example.org.evil", false},
        {"example.org:8080", "example.org", true},
        {"localhost, 127.0.0.1 ,::1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.0/8", "127.4.5.6", true},
        {"10.0.0.0/8", "127.0.0.1", false},
        {"0.0.1", "10.0.0.1", false},
        {"*", "anything.example", true},
        {"a.example,*", "b.example", true},
        {"a.example,,", "b.example", false},
        {"", "example.org", false},
        {"example.org.", "example.org", true},
        {"::1", "[::1]", true},
        {"[::1]:8080", "[0:0::1]", true},
        {"fd00::/8", "[fd00::2]", true},
        {"fd00::/8", "[fe80::1]", false},
        {"::1", "127.0.0.1", false},
        {"127.0.0.1", "[::ffff:127.0.0.2]", false},
        {"1", "[::1]", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoProxyExcludes(c.List, c.Host), c.Excluded) << c.List << " / " << c.Host;
}

TEST(ProxyChoice, TheSettingsComeFirstThenTheVariableOfTheURLsScheme)
{
    const TEnvironment environment = {{"http_proxy", "lower:1"},
                                      {"HTTP_PROXY", "upper:2"},
                                      {"HTTPS_PROXY", "secure:3"},
                                      {"NO_PROXY", "direct.example"}};
    const struct
    {
        const char *URL;
        const char *Server;
        TEnvironment Environment;
        const char *Host;
        const char *Source;
    } cases[] = {
        {"http://h/x", "set.example", environment, "set.example", "the settings"},
        {"http://h/x", "", environment, "lower", "http_proxy"},
        {"http://h/x", "", {{"http_proxy", ""}, {"HTTP_PROXY", "upper:2"}}, "upper", "HTTP_PROXY"},
        {"https://h/x", "", environment, "secure", "HTTPS_PROXY"},
        {"http://direct.example/x", "", environment, "", "NO_PROXY"},
        {"ftp://h/x", "", environment, "", ""},
        {"http://h/x", "", {}, "", ""},
    };
    for (const auto &c : cases) {
        const TProxyChoice choice = ChooseProxy(c.URL, c.Server, "", c.Environment);
        EXPECT_EQ(choice.Host, c.Host) << c.URL << " " << c.Server;
        EXPECT_EQ(choice.Source, c.Source) << c.URL << " " << c.Server;
        EXPECT_EQ(choice.Error, "");
    }
    EXPECT_EQ(ChooseProxy("http://h/x", "set.example", "", {}).Port, "80");
    // A bare IPv6 address in the settings is shown and used in brackets.
    EXPECT_EQ(ProxyForDisplay(ChooseProxy("http://h/x", "::1", "3128", {})), "[::1]:3128");
    EXPECT_EQ(ChooseProxy("http://h/x", "", "", {{"http_proxy", "p:http"}}).Error,
              "the proxy in http_proxy is not usable: the port \"http\" is not a number from 1 to 65535");
}

// The proxy of the environment, given to the batch as its own, against a proxy and an origin
// server that both answer: which one the file came from tells where the request went.
TEST_F(ManagerTest, TheEnvironmentsProxyIsUsedUnlessNoProxyExcludesTheHost)
{
    TScriptedServer proxy({Ok("proxied")});
    TScriptedServer origin({Ok("direct")});
    const std::string url = "http://" + origin.Address() + "/file.txt";
    const std::string viaProxy = "http://user:pw@127.0.0.1:" + std::to_string(proxy.Port()) + "/";
    const struct
    {
        const char *Name;
        TEnvironment Environment;
        const char *Body;
    } cases[] = {
        {"used", {{"http_proxy", viaProxy}}, "proxied"},
        {"excluded", {{"http_proxy", viaProxy}, {"no_proxy", "example.org, 127.0.0.1"}}, "direct"},
        {"none", {}, "direct"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Log.Clear();
        const int proxied = proxy.ConnectionCount();
        TRunOptions run;
        run.Existing = fxReplace;
        run.Environment = c.Environment;
        SetList({{url, ""}});
        Manager->BeginBatch(run);
        ASSERT_TRUE(WaitForBatchEnd());
        EXPECT_EQ(ReadFile(Dest + "file.txt"), c.Body);
        if (std::string(c.Body) == "proxied") {
            const std::string request = proxy.Received(proxied);
            EXPECT_EQ(request.rfind("GET " + url + " HTTP/1.0\r\n", 0), 0u) << request;
            EXPECT_NE(request.find("Proxy-Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);
            EXPECT_TRUE(Logged("HTTP Proxy: user:********@127.0.0.1:" + std::to_string(proxy.Port()) +
                               " (from http_proxy)"));
        } else {
            EXPECT_EQ(proxy.ConnectionCount(), proxied);
        }
        EXPECT_EQ(Logged("HTTP Proxy: none, no_proxy excludes this host"),
                  c.Environment.count("no_proxy") > 0);
        for (const std::string &line : Log.Lines())
            EXPECT_EQ(line.find(":pw@"), std::string::npos) << line;
    }
}

TEST_F(ManagerTest, AProxyVariableThatIsNoAddressFailsEachEntryWithItsReason)
{
    TScriptedServer origin({Ok("direct")});
    WriteFile(Dest + "a", "mine");
    TRunOptions run;
    run.Environment = {{"HTTP_PROXY", "proxy.example:31280000"}};
    SetList({{"http://" + origin.Address() + "/a", ""}, {"http://" + origin.Address() + "/b", ""}});
    Manager->BeginBatch(run);
    ASSERT_TRUE(WaitForBatchEnd());

    EXPECT_EQ(Manager->StatusList(), (std::vector<std::string>{"Failed!", "Failed!"}));
    ASSERT_EQ(View.Ends.size(), 2u);
    EXPECT_EQ(View.Ends[1].Reason,
              "the proxy in HTTP_PROXY is not usable: the port \"31280000\" is not a number from 1 to 65535");
    EXPECT_TRUE(View.FileExistsPrompts.empty()) << "nobody is asked about a file that cannot be fetched";
    EXPECT_EQ(origin.ConnectionCount(), 0);
    EXPECT_EQ(View.BatchEnds.size(), 1u);
}
