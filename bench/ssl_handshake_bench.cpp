// SSL client benchmarks against the python3 SSL 2.0 test server on
// 127.0.0.1 (the server's own python work is part of every figure):
// - full handshakes (RSA key exchange) and resumed ones per second;
// - a 10 MB body through the engine next to the same body from the same
//   server over plain TCP.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "ssl/ssl_engine.h"
#include "ssl/sslcert.h"
#include "ssl/testing/ssl_peer.h"

namespace {

// Times SSL handshakes and a 10 MB download against local test servers, with a plain TCP download
// as the yardstick. Servers() builds one Setup on first use, and the benchmarks share it, each
// skipping with an error if it failed. The SSL download goes to the resuming server and counts its
// handshake in the time, as the plain one counts its connect.
constexpr long kBody = 10L * 1024 * 1024;

// The engine set up once with the test root, and the servers of the run.
struct Setup {
    ssltest::Environment env;
    ssltest::Server full, resuming, plain;
    bool ok = false;
    Setup() {
        // Without a certificate directory ok stays false, so every benchmark is skipped rather
        // than run.
        if (ssltest::PKIDir().empty()) return;
        ssltest::PlainStore(env);
        SSLCERT_Setup(nullptr, nullptr, nullptr, nullptr, nullptr);
        ok = SSL_Init(100) == SslResult::Ok && full.Start("good", {"--no-resume"}) &&
             resuming.Start("good") && plain.Start("");
    }
};

Setup *Servers() {
    // Built once, on the first call; a failed setup is kept and not tried again.
    static std::unique_ptr<Setup> setup(new Setup);
    return setup->ok ? setup.get() : nullptr;
}

void Handshakes(benchmark::State &state, bool resume) {
    Setup *s = Servers();
    if (!s) {
        state.SkipWithError("the test server did not start");
        return;
    }
    int port = resume ? s->resuming.port : s->full.port;
    {
        // This untimed handshake gives the resumed run a session to resume, and its scope ends the
        // client before timing starts.
        ssltest::Client first;
        if (first.Handshake(port) != SslStatus::Done) {
            state.SkipWithError(SSL_GetLastError());
            return;
        }
    }
    for (auto _ : state) {
        ssltest::Client client;
        if (client.Handshake(port) != SslStatus::Done) {
            state.SkipWithError(SSL_GetLastError());
            // SkipWithError does not leave the loop by itself, so the function has to return.
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FullHandshake(benchmark::State &state) { Handshakes(state, false); }
void BM_ResumedHandshake(benchmark::State &state) { Handshakes(state, true); }

void BM_Body10MBOverSSL(benchmark::State &state) {
    Setup *s = Servers();
    if (!s) {
        state.SkipWithError("the test server did not start");
        return;
    }
    for (auto _ : state) {
        ssltest::Client client;
        // Stays false when the handshake fails, so that case ends in the same error as a short
        // body.
        bool ok = false;
        std::string answer;
        if (client.Handshake(s->resuming.port) == SslStatus::Done)
            answer = client.Get("/big/" + std::to_string(kBody), &ok);
        if (!ok || ssltest::Body(answer).size() != (size_t)kBody) {
            state.SkipWithError("the body did not arrive whole");
            return;
        }
    }
    bench::CountBytes(state, kBody);
}

void BM_Body10MBOverPlainTCP(benchmark::State &state) {
    Setup *s = Servers();
    if (!s) {
        state.SkipWithError("the test server did not start");
        return;
    }
    std::string request = "GET /big/" + std::to_string(kBody) + " HTTP/1.0\r\n\r\n";
    std::string buffer(65536, '\0');
    for (auto _ : state) {
        int fd = ssltest::ConnectTo(s->plain.port);
        long total = 0;
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a
        // SIGPIPE that would end the process.
        if (fd >= 0 &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size()) {
            ssize_t n;
            while ((n = recv(fd, buffer.data(), buffer.size(), 0)) > 0) total += n;
        }
        if (fd >= 0) close(fd);
        // The total includes the response header, so it is tested as a minimum and not for
        // equality as in the SSL case.
        if (total < kBody) {
            state.SkipWithError("the body did not arrive whole");
            return;
        }
    }
    bench::CountBytes(state, kBody);
}

BENCHMARK(BM_FullHandshake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResumedHandshake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body10MBOverSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Body10MBOverPlainTCP)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
