/*
 * Builds Error values as immutable shared bodies that may point to the error they wrap, forming a
 * chain. Make, App and Wrap each allocate a new body. The cancellation and deadline errors are
 * single static bodies that every call returns. The queries (AsAppError, WrapsCanceled,
 * WrapsDeadlineExceeded) walk the chain from the outer error to the innermost cause.
 */
#include "backend/utils/Error.h"

namespace transmuto {

Error Error::Make(std::string text) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  return Error(std::move(rep));
}

Error Error::App(AppError app) {
  auto rep = std::make_shared<Rep>();
  rep->kind = Kind::kApp;
  // The text of a coded error is its bare code, so a Wrap around it reads "<context>: <code>".
  rep->text = app.code;
  rep->app = std::move(app);
  return Error(std::move(rep));
}

Error Error::App(std::string code, nlohmann::ordered_json params) {
  return App(AppError{std::move(code), std::move(params)});
}

Error Error::Wrap(std::string context, const Error& cause) {
  // Wrapping a success yields a plain error holding only the context, with no cause attached.
  if (cause.ok()) return Make(std::move(context));
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(context) + ": " + cause.text();
  rep->cause = cause.rep_;
  return Error(std::move(rep));
}

Error Error::Canceled() {
  // Built once; every call shares this body. IsCanceled still tests the kind, not the pointer.
  static const Error kCanceled = [] {
    auto rep = std::make_shared<Rep>();
    rep->kind = Kind::kCanceled;
    rep->text = "context canceled";
    return Error(std::move(rep));
  }();
  return kCanceled;
}

Error Error::DeadlineExceeded() {
  static const Error kDeadline = [] {
    auto rep = std::make_shared<Rep>();
    rep->kind = Kind::kDeadline;
    rep->text = "context deadline exceeded";
    return Error(std::move(rep));
  }();
  return kDeadline;
}

const std::string& Error::text() const {
  static const std::string kEmpty;
  // An empty error returns a static empty string, so the reference stays valid after the Error is
  // gone.
  return rep_ ? rep_->text : kEmpty;
}

const AppError* Error::AsAppError() const {
  // Returns the outermost coded error in the chain; a wrapper found before it wins over any deeper
  // one.
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->app) return &*r->app;
  }
  return nullptr;
}

bool Error::IsCanceled() const { return rep_ && rep_->kind == Kind::kCanceled; }
bool Error::IsDeadlineExceeded() const { return rep_ && rep_->kind == Kind::kDeadline; }
bool Error::WrapsCanceled() const { return chainHas(Kind::kCanceled); }
bool Error::WrapsDeadlineExceeded() const { return chainHas(Kind::kDeadline); }

// Error(nullptr) is an empty Error, so an error without a cause gives success here.
Error Error::Cause() const { return rep_ ? Error(rep_->cause) : Error(); }

bool Error::chainHas(Kind kind) const {
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r->kind == kind) return true;
  }
  return false;
}

}  // namespace transmuto
