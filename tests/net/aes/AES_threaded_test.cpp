#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/AES.h"

namespace {

using VexelCore::AES;

// Several threads encrypt and decrypt at once, as the decryption worker does beside the
// frame thread; every result must be the one a single thread gets.
TEST(AESThreadedTest, ConcurrentCallsShareNothing) {
    const std::vector<std::string> keys = {"0123456789abcdef", "QWE#@!^ptrm58b3d9z^#&kwq",
                                           "0123456789abcdef0123456789ABCDEF"};
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 200;
    std::vector<int> failures(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                const std::string& key = keys[static_cast<std::size_t>(i + t) % keys.size()];
                AES::Bytes plain(static_cast<std::size_t>(1 + (i * 13 + t) % 300),
                                 static_cast<std::uint8_t>(i));
                AES::Bytes cipher = AES::Encrypt(plain, key);
                if (AES::Decrypt(cipher, key) != plain) {
                    ++failures[static_cast<std::size_t>(t)];
                }
                try {
                    AES::Decrypt(AES::Bytes(16, static_cast<std::uint8_t>(t)), key);
                } catch (const std::exception&) {
                    // a padding error is the expected outcome
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
}

}  // namespace
