#pragma once

#include <QString>

namespace orvento::test {

// Tests that multicast run only inside a private network namespace that the
// test creates itself: the test re-executes its own binary for itself under
// `unshare -n` (`unshare -rn` when not root), with loopback up, multicast on,
// a route for 224.0.0.0/4 over loopback and the addresses 10.77.0.1 to
// 10.77.0.3 on loopback. Nothing reaches the machine's real interfaces.
//
// Use at the top of such a test:
//     ORVENTO_RUN_IN_PRIVATE_NETWORK();
// In the parent it runs the child, reports its outcome and returns; in the
// child it checks that only loopback exists and lets the test go on.

// True inside the namespace made for this test.
bool insidePrivateNetwork();
// Parent side: runs the current test in a new namespace and reports failure
// or skip of the child as that of the current test.
void rerunInPrivateNetwork();
// Child side: fails the test unless every network interface is loopback.
bool onlyLoopbackPresent();
// Whether the private namespace also has a private mount namespace with
// root rights (needed to run a system mDNS daemon there).
bool privateNetworkIsRoot();

} // namespace orvento::test

#define ORVENTO_RUN_IN_PRIVATE_NETWORK()                                                             \
    do {                                                                                             \
        if (!::orvento::test::insidePrivateNetwork()) {                                              \
            ::orvento::test::rerunInPrivateNetwork();                                                \
            return;                                                                                  \
        }                                                                                            \
        ASSERT_TRUE(::orvento::test::onlyLoopbackPresent()) << "mDNS-Test ausserhalb eines privaten Netzes"; \
    } while (false)
