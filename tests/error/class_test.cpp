/*
 * Checks which classes ClassIter finds in an error and in what order. Classes come from markers,
 * from messages given one by with_class, and from kinds of failure such as ENOENT or ReserveError.
 * The tests mostly compare the names collected by classes_of, so a duplicate or a changed order
 * fails too.
 */
#include <gtest/gtest.h>

#include "error/chain.hpp"
#include "error/class_marker.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::error {
namespace {

std::vector<std::string> classes_of(const Error& error) {
    std::vector<std::string> out;
    ClassIter classes(error);
    while (auto c = classes.next()) {
        out.push_back(c->name());
    }
    return out;
}

TEST(ClassWalk, IoKindImpliesClassOnce) {
    Error error = raise_over(Message("reading"), IoError::from_errno(ENOENT));
    // The message adds no class, and the kind adds NotFound a single time.
    EXPECT_EQ(classes_of(error), std::vector<std::string>{"NotFound"});
}

TEST(ClassWalk, UnauthenticatedPayloadHidesPermissionDenied) {
    auto payload = std::make_unique<Message>(
        std::move(Message("who are you").with_class(ErrorClass::unauthenticated())));
    Error error =
        make_error(IoError::with_payload(IoErrorKind::PermissionDenied, std::move(payload)));
    // An Unauthenticated payload replaces the class implied by the kind, so PermissionDenied must
    // not appear.
    EXPECT_EQ(classes_of(error), std::vector<std::string>{"Unauthenticated"});
}

TEST(ClassWalk, OtherPayloadClassComesAfterPermissionDenied) {
    auto payload =
        std::make_unique<Message>(std::move(Message("bad").with_class(ErrorClass::validation())));
    Error error =
        make_error(IoError::with_payload(IoErrorKind::PermissionDenied, std::move(payload)));
    // Validation does not replace the kind's class: both are reported, the outer IoError first.
    EXPECT_EQ(classes_of(error), (std::vector<std::string>{"PermissionDenied", "Validation"}));
}

TEST(ClassWalk, ResourceExhaustionKinds) {
    EXPECT_EQ(classes_of(make_error(IoError::from_errno(ENOMEM))),
              std::vector<std::string>{"ResourceExhaustion(AllocationFailure)"});
    // ENOMEM implies AllocationFailure, so a limit has to be stated explicitly to be told apart.
    Error limited = make_error(Message("too big").with_class(
        ErrorClass::resource_exhaustion(ResourceKind::AllocationLimit)));
    EXPECT_EQ(classes_of(limited), std::vector<std::string>{"ResourceExhaustion(AllocationLimit)"});
    EXPECT_EQ(classes_of(make_error(ReserveError())),
              std::vector<std::string>{"ResourceExhaustion(AllocationFailure)"});
}

TEST(ClassWalk, FindsClassesInsideNestedErrorsAndPayloads) {
    Error inner = make_error(ClassMarker(ErrorClass::retryable()));
    Error crossing =
        raise_over(Message("outer"), std::move(inner).into_io_error(IoErrorKind::Other));
    // The marker is three levels down: in an Error, which is the payload of an IoError, which is
    // raised over by a message.
    EXPECT_TRUE(crossing.has_class(ErrorClass::retryable()));
    EXPECT_FALSE(crossing.has_class(ErrorClass::not_found()));
}

TEST(ClassNames, DebugForms) {
    auto alternate = [](ErrorClass c) {
        std::string out;
        // The true flag selects the multi-line form, with the inner value indented on its own line
        // and a trailing comma. name() gives the one-line form.
        Formatter f{out, true};
        c.debug(f);
        return out;
    };
    EXPECT_EQ(ErrorClass::permission_denied().name(), "PermissionDenied");
    EXPECT_EQ(alternate(ErrorClass::resource_exhaustion(ResourceKind::AllocationLimit)),
              "ResourceExhaustion(\n    AllocationLimit,\n)");
    EXPECT_EQ(display_string(ClassMarker::corruption()), "Corruption");
}

} // namespace
} // namespace zev::error
