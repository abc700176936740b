/*
 * Keeps one process-wide factory behind a lock: setting replaces it, and creating a session calls
 * a copy of it.
 */
#include "client/session/login_handoff.h"

#include <utility>

#include "client/session/section_lock.h"

namespace {

struct SessionFactoryHolder {
  SectionLock lock;
  LoginSessionFactory factory;  // GUARDED_BY(lock)
};

SessionFactoryHolder& SessionFactory() {
  static SessionFactoryHolder holder;
  return holder;
}

}  // namespace

void SetLoginSessionFactory(LoginSessionFactory factory) {
  SectionGuard guard(SessionFactory().lock);
  SessionFactory().factory = std::move(factory);
}

std::unique_ptr<ILoginSession> CreateLoginSession() {
  LoginSessionFactory factory;
  {
    // The lock covers only the copy, so a slow factory never holds up SetLoginSessionFactory.
    SectionGuard guard(SessionFactory().lock);
    factory = SessionFactory().factory;
  }
  return factory ? factory() : nullptr;
}
