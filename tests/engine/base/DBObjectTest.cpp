#include "PexaDBObject.h"

#include <gtest/gtest.h>

#include "PexaMemStream.h"

TEST(DBObject, LinksOutsideADatabaseAreStoredAsNoLink)
{
    PexaDBObject target;
    EXPECT_EQ(36, target.get_approximate_size());
    EXPECT_EQ(0u, target.db_get_type());
    PexaMemStream s;
    {
        PexaDBObjectStreamLink link(&target);
        EXPECT_EQ(1, target.ref_count);
        link.write_class(s);
    }
    EXPECT_EQ(0, target.ref_count);
    EXPECT_EQ(2u, s.getsize());
    // A stored link with a type and id reads whole and resolves to nothing here.
    s << true << uint32_t(0x43616E76) << int32_t(12);
    s.setposition(0, 0);
    PexaDBObjectStreamLink back(&target);
    back.read_class(s);
    EXPECT_EQ(nullptr, back.get());
    EXPECT_EQ(0, target.ref_count);
    back.read_class(s);
    EXPECT_EQ(nullptr, back.get());
    EXPECT_EQ(s.getsize(), static_cast<unsigned long>(s.getposition()));
    // Every object gets its own serial.
    PexaDBObject other;
    EXPECT_NE(target.serial, other.serial);
}
