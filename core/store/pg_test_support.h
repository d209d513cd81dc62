// For tests of the shared store: the throw-away PostgreSQL server that
// scripts/with-postgres starts (its address in CALVERO_TEST_PG), a fresh
// schema on it for each test, and plain SQL on the side. A test that needs
// the server fails when there is none; it never passes untried.
//
// Header-only; the test links libpq.
#pragma once

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace calvero::pgtest {

// The server's address, or "" after failing the test.
inline std::string serverAddress() {
  const char* address = std::getenv("CALVERO_TEST_PG");
  if (address == nullptr || *address == '\0') {
    ADD_FAILURE() << "CALVERO_TEST_PG is not set: run this test under scripts/with-postgres, "
                     "which starts a throw-away PostgreSQL server (ctest does)";
    return "";
  }
  return address;
}

// `address` working in `schema` (first in its search path).
inline std::string inSchema(const std::string& address, const std::string& schema) {
  return address + (address.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

// Runs SQL on the server as the test's role; fails the test when it fails.
inline void runSql(const std::string& address, const std::string& sql) {
  PGconn* conn = PQconnectdb(address.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    ADD_FAILURE() << "cannot connect to the test server: " << PQerrorMessage(conn);
    PQfinish(conn);
    return;
  }
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      << PQresultErrorMessage(result) << " in " << sql;
  PQclear(result);
  PQfinish(conn);
}

// The first value of a query's first row ("" when there is none).
inline std::string queryValue(const std::string& address, const std::string& sql) {
  PGconn* conn = PQconnectdb(address.c_str());
  std::string value;
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQresultErrorMessage(result) << " in " << sql;
    PQclear(result);
  } else {
    ADD_FAILURE() << "cannot connect to the test server: " << PQerrorMessage(conn);
  }
  PQfinish(conn);
  return value;
}

// A new, empty schema of its own name; "" after failing the test.
inline std::string freshSchema(std::string_view prefix = "t") {
  static std::atomic<int> counter{0};
  std::random_device random;
  const std::string name = std::string(prefix) + "_" + std::to_string(::getpid()) + "_" +
                           std::to_string(counter.fetch_add(1)) + "_" + std::to_string(random() % 100000);
  const std::string address = serverAddress();
  if (address.empty()) return "";
  runSql(address, "CREATE SCHEMA " + name);
  return name;
}

// The address of a new, empty store: the server's address working in a
// fresh schema.
inline std::string freshStoreAddress(std::string_view prefix = "t") {
  const std::string schema = freshSchema(prefix);
  if (schema.empty()) return "";
  return inSchema(serverAddress(), schema);
}

}  // namespace calvero::pgtest
