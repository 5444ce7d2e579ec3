/*
 * Tests the trace output. A TraceLine call writes three pieces: a prefix, the message and a
 * newline. The prefix holds the file name, the line number padded to four columns, and a qualified
 * name that QualifiedName cuts out of the compiler's function signature. Long messages are cut, an
 * error exit ends the process with status 1, and %s and %c arguments are escaped while every other
 * conversion prints as printf would. TraceCapture collects the pieces.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "base/Trace.h"
#include "support/TestSupport.h"

namespace {

// The TraceLine call sits two lines below; putting a line between them breaks the expected prefix.
constexpr int kMethodLine = __LINE__ + 2;
struct CSample {
    void Method() { TraceLine("message %d", 42); }
};

}  // namespace

TEST(TraceTest, LineIsThreePiecesWithPaddedLineNumber) {
    testsupport::TraceCapture capture;
    CSample().Method();
    auto pieces = capture.Pieces();
    ASSERT_EQ(pieces.size(), 3u);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "TraceTest.cpp[%4d]<CSample::Method>: ", kMethodLine);
    EXPECT_EQ(pieces[0], prefix);
    EXPECT_EQ(pieces[1], "message 42");
    EXPECT_EQ(pieces[2], "\n");
}

TEST(TraceTest, PrefixFormatsLineNumbers) {
    struct Case {
        int line;
        const char* expected;
    } cases[] = {
        {7, "F.cpp[   7]<C::M>: "},
        {123, "F.cpp[ 123]<C::M>: "},
        {1234, "F.cpp[1234]<C::M>: "},
        {12345, "F.cpp[12345]<C::M>: "},  // five digits widen the field
    };
    for (const Case& c : cases) {
        testsupport::TraceCapture capture;
        // Given a whole signature, LinePrefix writes only the prefix, with the name reduced to
        // C::M.
        trace_detail::LinePrefix("F.cpp", c.line, "void C::M()");
        EXPECT_EQ(capture.Text(), c.expected) << c.line;
    }
}

TEST(TraceTest, QualifiedNameFromSignatures) {
    struct Case {
        const char* pretty;
        const char* expected;
    } cases[] = {
        {"int CServer::OpenServer()", "CServer::OpenServer"},
        {"virtual int32_t CBrevantaPrinter::ProcessJob(std::shared_ptr<CPrintJob>, int)",
         "CBrevantaPrinter::ProcessJob"},
        {"CPrintJob::CPrintJob(std::string, int32_t)", "CPrintJob::CPrintJob"},
        {"void net::CServer::Run()", "CServer::Run"},
        {"std::map<int, std::basic_string<char> > CFoo::Names() const", "CFoo::Names"},
        {"void FreeFunction(int)", "FreeFunction"},
        {"CServer::ServerThread()::<lambda()>", "CServer::ServerThread"},
    };
    // The cases cover return types, virtual, template arguments with commas and spaces, a dropped
    // namespace, a free function, and a lambda reduced to its enclosing method.
    for (const Case& c : cases) EXPECT_EQ(trace_detail::QualifiedName(c.pretty), c.expected) << c.pretty;
}

TEST(TraceTest, LongMessageIsCutToTheBuffer) {
    testsupport::TraceCapture capture;
    std::string longText(5000, 'x');
    Trace("%s", longText.c_str());
    ASSERT_EQ(capture.Pieces().size(), 1u);
    // The 5000 bytes arrive as one piece of 4095 bytes. Trace adds no newline of its own.
    EXPECT_EQ(capture.Pieces()[0].size(), 4095u);
}

TEST(TraceDeathTest, ErrorExitWritesItsPiecesAndEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            struct CServer {
                // A local class inside the death test's block; the regex allows any qualifiers
                // before Fail.
                static void Fail() { TraceErrorExit("listen() failed"); }
            };
            CServer::Fail();
        },
        ::testing::ExitedWithCode(1),
        "\nTraceTest.cpp\\[ *[0-9]+\\]<.*Fail>: ERROR_EXIT\nlisten\\(\\) failed\n\n");
}

TEST(TraceTest, QualifiedNameOfLocalClassesAndOperators) {
    // Only the innermost class and method are kept, not the test body that encloses them.
    EXPECT_EQ(trace_detail::QualifiedName("virtual void T_Test::TestBody()::CLocal::Run()"), "CLocal::Run");
    // The parentheses of operator() are not taken for the parameter list.
    EXPECT_EQ(trace_detail::QualifiedName("bool CFoo::operator()(int) const"), "CFoo::operator()");
}

// A file name, a path or a client's bytes given to the trace cannot end its line and forge one of their
// own; the message's own line breaks, written in its format, stay.
TEST(TraceTest, TextArgumentsAreEscapedAndTheFormatKept) {
    testsupport::TraceCapture capture;
    Trace("received %s\nnext", "x\njob 9999 ended: printed");
    // The argument's newline is escaped, while the newline written in the format stays a real line
    // break.
    EXPECT_EQ(capture.Text(), "received x\\x0ajob 9999 ended: printed\nnext");
    // Width pads the escaped text: "a\tb" shows as the seven bytes a\x09b, so %6s adds nothing and
    // %10s adds three spaces. Precision counts the argument's own bytes, so %.2s keeps "a" and the
    // tab, shown as a\x09.
    const struct {
        const char* what;
        std::function<void()> trace;
        const char* shown;
    } texts[] = {
        {"%s", [] { Trace("[%s]", "打印\x1b"); }, "[打印\\x1b]"},
        {"%6s: no room to pad", [] { Trace("[%6s]", "a\tb"); }, "[a\\x09b]"},
        {"%10s", [] { Trace("[%10s]", "a\tb"); }, "[    a\\x09b]"},
        {"%-10s", [] { Trace("[%-10s]", "a\tb"); }, "[a\\x09b    ]"},
        {"%.2s", [] { Trace("[%.2s]", "a\tb"); }, "[a\\x09]"},
        {"%.*s", [] { Trace("[%.*s]", 2, "abc"); }, "[ab]"},
        {"%c", [] { Trace("[%c]", '\x7f'); }, "[\\x7f]"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.what);
        capture.Clear();
        t.trace();
        EXPECT_EQ(capture.Text(), t.shown);
    }
    // Every other conversion as printf writes it.
    capture.Clear();
    const void* pointer = &capture;
    // The same list is passed to snprintf for comparison; %hhd with 300 prints 44 (300 - 256)
    // there as well.
    Trace("%d %5i %-4u| %ld %lld %zu %x %#X %o %p %.2f %e %Lg %hhd %% %s", -7, 42, 3u, -8L, 1LL << 40,
          size_t{9}, 255u, 255u, 8u, pointer, 3.14159, 1e10, 2.5L, 300, "end");
    char expected[256];
    std::snprintf(expected, sizeof expected, "%d %5i %-4u| %ld %lld %zu %x %#X %o %p %.2f %e %Lg %hhd %% %s",
                  -7, 42, 3u, -8L, 1LL << 40, size_t{9}, 255u, 255u, 8u, pointer, 3.14159, 1e10, 2.5L, 300,
                  "end");
    EXPECT_EQ(capture.Text(), expected);
}
