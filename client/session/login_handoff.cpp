#include "client/session/login_handoff.h"

#include <mutex>
#include <utility>

namespace {

struct SessionFactoryHolder {
  std::mutex lock;
  LoginSessionFactory factory;  // GUARDED_BY(lock)
};

SessionFactoryHolder& SessionFactory() {
  static SessionFactoryHolder holder;
  return holder;
}

}  // namespace

void SetLoginSessionFactory(LoginSessionFactory factory) {
  std::lock_guard<std::mutex> guard(SessionFactory().lock);
  SessionFactory().factory = std::move(factory);
}

std::unique_ptr<ILoginSession> CreateLoginSession() {
  LoginSessionFactory factory;
  {
    std::lock_guard<std::mutex> guard(SessionFactory().lock);
    factory = SessionFactory().factory;
  }
  return factory ? factory() : nullptr;
}
