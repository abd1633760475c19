/*
 * Checks the neutral behaviour of the base transformer: it passes the representation's element
 * through, answers null for a null representation, and reports zero sizes of its own even though
 * the representation is 64 wide. A new transformer has no owner and is not registered.
 */
#include <gtest/gtest.h>

#include "Ky3PureWorldObjectRepresentation.h"
#include "Ky3PureWorldObjectTransformer.h"

namespace {

// A representation drawn by a given element.
class ElementRepresentation : public Ky3PureWorldObjectRepresentation {
public:
    explicit ElementRepresentation(PexaElement* drawn) : Ky3PureWorldObjectRepresentation(1), element(drawn) {}
    PexaElement* getElement() override { return element; }
    float getWidth() override { return 64; }
    PexaElement* element;
};

}  // namespace

TEST(Ky3PureWorldObjectTransformer, BaseHandsBackTheRepresentationsOwnElement)
{
    int storage = 0;
    // Just an address to compare: there is no element behind it, so nothing in this test may call
    // through the pointer.
    PexaElement* element = reinterpret_cast<PexaElement*>(&storage);
    ElementRepresentation representation(element);
    Ky3PureWorldObjectTransformer transformer;
    EXPECT_EQ(transformer.getElement(&representation), element);
    EXPECT_EQ(transformer.getElement(nullptr), nullptr);
    EXPECT_EQ(transformer.get_name(), "NONE");
    // Sizes are the transformer's own, not the representation's.
    EXPECT_EQ(transformer.getWidth(), 0.0f);
    EXPECT_EQ(transformer.getHeight(), 0.0f);
    EXPECT_EQ(transformer.getDepth(), 0.0f);
    EXPECT_EQ(transformer.owner, nullptr);
    EXPECT_FALSE(transformer.registered);
}
