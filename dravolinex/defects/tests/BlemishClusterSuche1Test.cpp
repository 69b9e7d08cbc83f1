#include "dravolinex/defects/BlemishClusterSuche1.h"

#include "ClusterSearchTestSupport.h"

using namespace cst;

namespace {

TEST(BlemishClusterSuche1, MarginAndAppending) {
    auto img = frame(30, 41);                // odd width
    set(img, {{10, 20}, {1, 20}, {10, 39}}); // the last two lie in the margin
    for (int r = 15; r < 18; ++r)
        for (int c = 8; c < 11; ++c)
            set(img, {{r, c}});
    CBlemishPixel1 list(10000);
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(0, 0); // kept
    BlemishClusterSuche1 s;
    EXPECT_EQ(s.Suchen(img.get(), &list), 1);
    ASSERT_EQ(list.AnzPunktDefekte, 2);
    EXPECT_EQ((*list.PunktDefektListe)[1], PunktDefekt(10, 20));
    ASSERT_EQ(list.AnzClusterDefekte, 1);
    EXPECT_EQ((*list.ClusterDefektListe)[0].width, 3);
    EXPECT_EQ(list.Spaltenanzahl, 41);
    // Searched rows narrower than the start window are left unmarked.
    auto narrow = frame(10, 12);
    set(narrow, {{5, 5}});
    EXPECT_EQ(s.Suchen(narrow.get(), &list), 1);
    EXPECT_EQ(list.AnzClusterDefekte, 0);
}

} // namespace
