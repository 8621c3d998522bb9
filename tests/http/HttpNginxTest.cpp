#include "http/HttpProt.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "HttpEvents.h"
#include "ResumingFile.h"
#include "http/HttpValidators.h"
#include "support/Files.h"
#include "support/NginxServer.h"
#include "util/Streams.h"

class HttpNginx : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Nginx = std::make_unique<TNginxServer>();
        const std::string users = Nginx->AddPasswordFile("users", "joe", "s3cret");
        Nginx->ServerConfig = "location /private/ { auth_basic \"Members\"; auth_basic_user_file " + users +
                              "; }\n"
                              "    location = /old/small.bin { return 301 /files/small.bin; }\n"
                              "    rewrite ^/moved/(.*)$ /private/$1 redirect;\n"
                              "    location = /connection { return 200 \"$connection\"; }";
        StartError = Nginx->Start() ? "" : Nginx->Error();
        if (!StartError.empty())
            return;
        std::filesystem::create_directories(Nginx->Root() + "/files");
        std::filesystem::create_directories(Nginx->Root() + "/private");
        WritePatternFile(Nginx->Root() + "/files/small.bin", 1 << 20);
        std::ofstream(Nginx->Root() + "/private/note.txt") << "members only\n";
    }
    static void TearDownTestSuite() { Nginx.reset(); }

    void SetUp() override { ASSERT_EQ(StartError, "") << "nginx did not start"; }

    // Fetches url into a file of the test directory and returns the client's events.
    void Fetch(THttpCli &client, const std::string &url, const std::string &target)
    {
        THttpEvents events(client);
        auto file = std::make_unique<TFileStream>(target, fmCreate);
        client.RcvdStream = file.get();
        client.URL = url;
        client.GetASync();
        ASSERT_TRUE(events.WaitDone(60000)) << url;
        client.RcvdStream = nullptr;
        Done = events.Events;
    }

    static std::unique_ptr<TNginxServer> Nginx;
    static std::string StartError;
    std::vector<std::string> Done;
};

std::unique_ptr<TNginxServer> HttpNginx::Nginx;
std::string HttpNginx::StartError;

TEST_F(HttpNginx, LargeFileArrivesIntact)
{
    WritePatternFile(Nginx->Root() + "/files/big.bin", 100 << 20);
    THttpCli client;
    const std::string target = Nginx->Dir() + "/big.copy";
    Fetch(client, Nginx->BaseURL() + "/files/big.bin", target);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ContentLength(), 100 << 20);
    EXPECT_EQ(client.RcvdCount(), 100 << 20);
    EXPECT_EQ(Done.back(), "done 1 0");
    EXPECT_EQ(FileSha256(target), FileSha256(Nginx->Root() + "/files/big.bin"));
}

// The document's bytes go from the connection straight into the file; a file that refuses them
// part-way (as a full disk would) fails the request with the system's reason, and the document
// does not end as if it had arrived.
TEST_F(HttpNginx, AFileThatRefusesBytesPartWayFailsTheRequest)
{
    THttpCli client;
    const std::string target = Nginx->Dir() + "/refused.copy";
    {
        const TFileSizeLimit limit(200 * 1024);
        Fetch(client, Nginx->BaseURL() + "/files/small.bin", target);
    }
    EXPECT_EQ(client.StatusCode(), HttpLocalFailure);
    EXPECT_EQ(client.ReasonPhrase(),
              "can't write the document: Stream write error on \"" + target + "\". File too large");
    EXPECT_EQ(std::count(Done.begin(), Done.end(), "doc end"), 0);
    EXPECT_EQ(ReadFile(target), ReadFile(Nginx->Root() + "/files/small.bin").substr(0, 200 * 1024));
}

// nginx numbers its connections: a kept connection answers with the same number.
TEST_F(HttpNginx, KeptConnectionCarriesTheNextRequests)
{
    THttpCli client;
    client.KeepConnection = true;
    const auto connection = [&] {
        Fetch(client, Nginx->BaseURL() + "/connection", Nginx->Dir() + "/connection.txt");
        std::ifstream in(Nginx->Dir() + "/connection.txt");
        std::string number;
        in >> number;
        return number;
    };
    const std::string first = connection();
    ASSERT_FALSE(first.empty());
    const std::string target = Nginx->Dir() + "/kept.copy";
    for (int i = 0; i < 3; ++i) {
        Fetch(client, Nginx->BaseURL() + "/files/small.bin", target);
        EXPECT_EQ(client.StatusCode(), 200);
        EXPECT_TRUE(client.DocComplete());
        EXPECT_EQ(FileSha256(target), FileSha256(Nginx->Root() + "/files/small.bin"));
    }
    EXPECT_EQ(connection(), first);

    // Without the flag the kept connection serves once more, and then every request has a
    // connection of its own.
    client.KeepConnection = false;
    EXPECT_EQ(connection(), first);
    const std::string own = connection();
    EXPECT_NE(own, first);
    EXPECT_NE(connection(), own);
}

TEST_F(HttpNginx, BasicAuthentication)
{
    THttpCli client;
    const std::string target = Nginx->Dir() + "/note.txt";
    Fetch(client, Nginx->BaseURL() + "/private/note.txt", target);
    EXPECT_EQ(client.StatusCode(), 401);
    EXPECT_EQ(client.AuthenticateList(), std::vector<std::string>{"Basic realm=\"Members\""});

    client.Username = "joe";
    client.Password = "wrong";
    Fetch(client, Nginx->BaseURL() + "/private/note.txt", target);
    EXPECT_EQ(client.StatusCode(), 401);

    client.Password = "s3cret";
    Fetch(client, Nginx->BaseURL() + "/private/note.txt", target);
    EXPECT_EQ(client.StatusCode(), 200);
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "members only");

    // A redirect to the same server keeps the credentials.
    Fetch(client, Nginx->BaseURL() + "/moved/note.txt", target);
    EXPECT_EQ(client.StatusCode(), 200);
}

TEST_F(HttpNginx, PermanentRedirectIsFollowedToTheFile)
{
    THttpCli client;
    const std::string target = Nginx->Dir() + "/moved.copy";
    Fetch(client, Nginx->BaseURL() + "/old/small.bin", target);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.RcvdHeader().front(), "HTTP/1.1 301 Moved Permanently");
    EXPECT_EQ(std::count(Done.begin(), Done.end(), "location"), 1);
    EXPECT_EQ(FileSha256(target), FileSha256(Nginx->Root() + "/files/small.bin"));
}

// A request for the rest of a file from a byte on: nginx answers 206 from that byte, and the part
// is delivered as the document.
TEST_F(HttpNginx, RangeFromAByteIsTheDocument)
{
    THttpCli client;
    client.RangeStart = 1000;
    const std::string target = Nginx->Dir() + "/tail.copy";
    Fetch(client, Nginx->BaseURL() + "/files/small.bin", target);
    EXPECT_EQ(client.StatusCode(), 206);
    EXPECT_EQ(client.RcvdCount(), (1 << 20) - 1000);
    EXPECT_TRUE(client.DocComplete());
    EXPECT_EQ(ReadFile(target), ReadFile(Nginx->Root() + "/files/small.bin").substr(1000));
}

// A large download cut off part-way goes on from where it stopped, guarded by the ETag nginx gave:
// the joined file is the server's byte for byte. Once the file has changed on the server, the
// same request brings the whole new file instead of its tail.
TEST_F(HttpNginx, ResumeOfALargeFileIsGuardedByItsETag)
{
    const std::string source = Nginx->Root() + "/files/big.bin";
    WritePatternFile(source, 100 << 20);
    const std::string target = Nginx->Dir() + "/big.copy";
    THttpCli client;
    TResumingFile file(client, target);
    client.URL = Nginx->BaseURL() + "/files/big.bin";
    // Cut off after a third, as a lost connection would.
    client.OnDocData = [](THttpCli *sender, const char *, int) {
        if (sender->RcvdCount() > (100 << 20) / 3)
            sender->Abort();
    };
    client.GetASync();
    ASSERT_TRUE(file.WaitDone(1, 60000));
    const auto have = static_cast<int64_t>(std::filesystem::file_size(target));
    ASSERT_GT(have, 0);
    ASSERT_LT(have, 100 << 20);
    ASSERT_TRUE(IsEntityTag(client.ETag())) << client.ETag();
    EXPECT_FALSE(client.ETagWeak());
    ASSERT_EQ(client.ResumeValidator(), client.ETag());

    client.OnDocData = nullptr;
    client.RangeStart = have;
    client.IfRange = client.ResumeValidator();
    client.GetASync();
    ASSERT_TRUE(file.WaitDone(2, 60000));
    EXPECT_EQ(client.StatusCode(), 206);
    EXPECT_EQ(client.ContentRangeTotal(), 100 << 20);
    EXPECT_EQ(client.RcvdCount(), (100 << 20) - have);
    EXPECT_TRUE(client.DocComplete());
    EXPECT_EQ(FileSha256(target), FileSha256(source));

    std::filesystem::remove(source);
    WriteFile(source, "a new version\n");
    client.GetASync();
    ASSERT_TRUE(file.WaitDone(3, 60000));
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_TRUE(client.DocComplete());
    EXPECT_EQ(ReadFile(target), "a new version\n");
}

// nginx compares a date in If-Range with the file's time: the range comes for the date it gave.
// A range that starts at the end is refused with 416 and the file's length, and nothing is
// delivered.
TEST_F(HttpNginx, DateValidatorAndARangePastTheEnd)
{
    const std::string source = Nginx->Root() + "/files/small.bin";
    THttpCli client;
    THttpEvents events(client);
    client.URL = Nginx->BaseURL() + "/files/small.bin";
    client.HeadASync();
    ASSERT_TRUE(events.WaitDone());
    const std::string date = client.LastModified();
    ASSERT_TRUE(ParseHttpDate(date, 0)) << date;

    const struct
    {
        int64_t rangeStart;
        int status;
        std::string document;
    } cases[] = {
        {1000, 206, ReadFile(source).substr(1000)},
        {1 << 20, 416, ""},
    };
    for (const auto &c : cases) {
        TMemoryStream document;
        client.RcvdStream = &document;
        client.RangeStart = c.rangeStart;
        client.IfRange = date;
        events.DoneCount = 0;
        client.GetASync();
        ASSERT_TRUE(events.WaitDone()) << c.rangeStart;
        EXPECT_EQ(client.StatusCode(), c.status) << c.rangeStart;
        EXPECT_EQ(client.ContentRangeTotal(), 1 << 20) << c.rangeStart;
        EXPECT_TRUE(document.Text() == c.document) << c.rangeStart;
    }
    client.RcvdStream = nullptr;
}
