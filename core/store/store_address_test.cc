#include "core/store/store_address.h"

#include <gtest/gtest.h>

#include "core/store/pg_store.h"
#include "core/store/sqlite_store.h"

namespace calvero {
namespace {

TEST(StoreAddress, AcceptsThisComputerAndPostgresAddresses) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"postgresql://calvero@db.example/calvero", "postgresql://calvero@db.example/calvero"},
      {" postgres://db.example:6432/firm\n", "postgres://db.example:6432/firm"},
      {"postgresql://ana:s3cret@10.0.0.5/calvero?sslmode=require", "postgresql://ana:s3cret@10.0.0.5/calvero?sslmode=require"},
      {"postgresql:///calvero", "postgresql:///calvero"},
  };
  for (const auto& c : cases) {
    auto checked = checkStoreAddress(c.given);
    ASSERT_TRUE(checked.has_value()) << c.given << ": " << checked.error().message;
    EXPECT_EQ(*checked, c.kept) << c.given;
  }
}

TEST(StoreAddress, RefusesAnythingElseWithTheReasonAndNoPassword) {
  const struct {
    const char* given;
    const char* message;
  } cases[] = {
      {"/home/ana/calvero.sqlite3",
       "\"/home/ana/calvero.sqlite3\" is not a store address: a shared workspace's address starts with "
       "postgresql:// (such as postgresql://calvero@db.example/calvero)"},
      {"mysql://ana:s3cret@db.example/calvero",
       "\"mysql://ana@db.example/calvero\" is not a store address: a shared workspace's address starts with "
       "postgresql:// (such as postgresql://calvero@db.example/calvero)"},
      {"host=db.example password=s3cret",
       "\"host=db.example password=********\" is not a store address: a shared workspace's address starts with "
       "postgresql:// (such as postgresql://calvero@db.example/calvero)"},
      {"POSTGRESQL://db.example/calvero",
       "\"POSTGRESQL://db.example/calvero\" is not a store address: a shared workspace's address starts with "
       "postgresql:// (such as postgresql://calvero@db.example/calvero)"},
      {"postgresql://ana:s3cret@db.example/calvero?colour=blue",
       "The store address \"postgresql://ana@db.example/calvero?colour=blue\" cannot be read: invalid URI query "
       "parameter: \"colour\""},
  };
  for (const auto& c : cases) {
    auto checked = checkStoreAddress(c.given);
    ASSERT_FALSE(checked.has_value()) << c.given;
    EXPECT_EQ(checked.error().code, ErrorCode::kInvalidArgument) << c.given;
    EXPECT_EQ(checked.error().message, c.message) << c.given;
  }
}

TEST(StoreAddress, PasswordsAreTakenOutOfWhatIsShown) {
  const struct {
    const char* address;
    const char* shown;
    bool has_password;
  } cases[] = {
      {"postgresql://ana:s3cret@db.example/calvero", "postgresql://ana@db.example/calvero", true},
      {"postgresql://ana:p%40ss@db.example:5432/calvero", "postgresql://ana@db.example:5432/calvero", true},
      {"postgresql://ana:@db.example/calvero", "postgresql://ana@db.example/calvero", true},
      {"postgresql://db.example/calvero?password=s3cret&sslmode=require",
       "postgresql://db.example/calvero?sslmode=require", true},
      {"postgresql://db.example/calvero?sslmode=require&password=s3cret",
       "postgresql://db.example/calvero?sslmode=require", true},
      {"postgresql://ana@db.example/calvero", "postgresql://ana@db.example/calvero", false},
      {"postgresql://db.example/calvero?user=ana", "postgresql://db.example/calvero?user=ana", false},
      {"postgresql://db.example/na:me@x", "postgresql://db.example/na:me@x", false},
      {"mysql://ana:s3cret@db.example/calvero", "mysql://ana@db.example/calvero", true},
      {"host=db.example password='s3 cret' user=ana", "host=db.example password=******** user=ana", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addressWithoutPassword(c.address), c.shown) << c.address;
    EXPECT_EQ(addressHasPassword(c.address), c.has_password) << c.address;
  }
  EXPECT_EQ(withoutPassword("auth failed for ana (p@ss, p%40ss)", "postgresql://ana:p%40ss@db/calvero"),
            "auth failed for ana (********, ********)");
  EXPECT_EQ(withoutPassword("nothing to hide", "postgresql://ana@db/calvero"), "nothing to hide");
}

TEST(StoreAddress, TheAddressChoosesTheEngine) {
  auto local = openMatterStore("/tmp/calvero-data", {"", ""});
  ASSERT_TRUE(local.has_value());
  EXPECT_NE(dynamic_cast<SqliteMatterStore*>(local->get()), nullptr);
  EXPECT_EQ((*local)->location(), "/tmp/calvero-data");

  auto shared = openMatterStore("/tmp/calvero-data", {"postgresql://ana:s3cret@db.example/calvero", ""});
  ASSERT_TRUE(shared.has_value());
  EXPECT_NE(dynamic_cast<PostgresMatterStore*>(shared->get()), nullptr);
  EXPECT_EQ((*shared)->location(), "postgresql://ana@db.example/calvero");

  EXPECT_FALSE(openMatterStore("/tmp/calvero-data", {"sqlite:///x", ""}).has_value());
}

}  // namespace
}  // namespace calvero
