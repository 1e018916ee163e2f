#pragma once

// Runs a call on a thread of its own whose root powers over file modes are
// dropped (capabilities are per thread on Linux, and threads it starts inherit
// them), so that as root, too, a file of mode 000 can't be read and a folder
// of mode 555 can't be emptied, as for any other user. Without root it simply
// runs the call.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

template<typename F>
void withoutModeOverrides(F &&call)
{
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                data[cap / 32].effective &= ~(1u << (cap % 32));
            ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        }
        call();
    });
    worker.join();
}
