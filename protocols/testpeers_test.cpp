// The test servers' start: a server counts as started only when its own
// process listens.
#include "protocols/testpeers.h"

#include <gtest/gtest.h>

namespace {

const char kServer[] = R"PY(
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
http.server.HTTPServer(('127.0.0.1', int(sys.argv[2])), handler).serve_forever()
)PY";

// Two tests can be handed the same free port at once. The server that binds
// second fails; that the port answers must not make it pass for started,
// or its test talks to the other test's server.
TEST(TestServers, AServerCountsAsStartedOnlyWhenItsOwnProcessListens) {
    testpeers::PythonHttpServer first;
    ASSERT_TRUE(first.Start(kServer));
    EXPECT_TRUE(testpeers::GroupListens(first.pid, first.port));
    testpeers::PythonHttpServer second;
    EXPECT_FALSE(second.Start(kServer, first.port));
    EXPECT_FALSE(testpeers::GroupListens(second.pid, first.port));
    EXPECT_FALSE(testpeers::GroupListens(first.pid, testpeers::FreePort()));
}

}  // namespace
