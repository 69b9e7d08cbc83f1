// Defect search through the interface: the combined search under the two switches of the search block and the
// dispatch tables of the single searches.

#include "InterfaceTestSupport.h"
#include "dravolinex/defects/DefectParameterIndex.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "dravolinex/interfaces/TolunMethodIds.h"

#include <string>
#include <vector>

namespace {

namespace dd = dlx::defects;

// A flat dark frame with three hot pixels and a hot column.
dlx::Plane16 DarkFrame() {
    // 60 rows by 80 columns. The fill comes first because it would wipe the hot values. The single
    // pixels lie in columns 10, 41 and 60, so none of them merges with the hot column 25.
    dlx::Plane16 p(60, 80);
    p.Fill(1000);
    for (const auto& [r, c] : {std::pair{10, 10}, std::pair{30, 41}, std::pair{45, 60}})
        p->row(r)[c] = 4000;
    for (int r = 0; r < 60; ++r)
        p->row(r)[25] = 3000;
    return p;
}

// Reads the whole search block before writing it back, so only the two switches change and the
// other search settings keep their values.
void Switches(TolunInterpolationsInterface& iface, bool clusters, bool columns) {
    int ints[40] = {};
    double doubles[11] = {};
    iface.GetParameter(1, ints, doubles);
    ints[dd::kSearchPixelStepOn] = clusters ? 1 : 0;
    ints[dd::kSearchColumnStepOn] = columns ? 1 : 0;
    iface.SetParameter(1, ints, doubles);
}

// Reduces each step line to its id and the name before " :", so "Start : 60 80 0 0" becomes
// "Start". Without that separator find gives npos and substr keeps the whole text.
std::vector<std::pair<int, std::string>> StepNames(CTimeTable* t) {
    std::vector<std::pair<int, std::string>> s;
    for (int i = 0; i < t->count; ++i)
        s.emplace_back(t->ids[i], std::string(t->texts[i]).substr(0, std::string(t->texts[i]).find(" :")));
    return s;
}

TEST_F(FreshInterface, ClusterSearchAloneLeavesTheImage) {
    Switches(*base_, true, false);
    dlx::Plane16 img = DarkFrame();
    // A copy of the pixels, since the search gets the image itself and could write to it. With the
    // column search off no correction runs, so the two must match exactly.
    const std::vector<uint16_t> before(img->data, img->data + img->pixelCount());
    CBlemishPixel2 list(10000);
    ASSERT_EQ(base_->BlemishSuchen(11, img.get(), &list), 0);
    EXPECT_EQ(std::vector<uint16_t>(img->data, img->data + img->pixelCount()), before);
    // The test never sets the list's size; the search takes it from the image.
    EXPECT_EQ(list.Zeilenanzahl, 60);
    EXPECT_EQ(list.Spaltenanzahl, 80);
    // The sum leaves open whether a hot spot is filed as a point, a cluster or a column.
    EXPECT_GT(list.AnzPunktDefekte + list.AnzClusterDefekte + list.AnzSpaltenDefekte, 0);
    const auto steps = StepNames(iface_->StepTable());
    const std::vector<std::pair<int, std::string>> want = {
        {0, "Start"}, {1, "BlemishClusterSuchen"}, {2, "BlemishSuchen"}};
    EXPECT_EQ(steps, want);
    EXPECT_FALSE(iface_->BusyFlag());
}

// Both on: the image comes back corrected with 504 from the cluster result, and the list is the merge of the
// cluster and column results.
TEST_F(FreshInterface, BothSearchesCorrectInBetweenAndMerge) {
    Switches(*base_, true, true);
    dlx::Plane16 img = DarkFrame();
    CBlemishPixel2 list(10000);
    ASSERT_EQ(base_->BlemishSuchen(11, img.get(), &list), 0);

    // The same steps by hand on a second interface.
    std::unique_ptr<TolunInterpolationsInterface> other(CreateTolunInterpolationsInterface(16383));
    // The cluster search is called through the derived type; other keeps ownership and o only
    // borrows.
    auto* o = dynamic_cast<TolunInterpolationsInterface1*>(other.get());
    dlx::Plane16 ref = DarkFrame();
    CBlemishPixel2 clusters(10000), columns(10000);
    clusters.Zeilenanzahl = columns.Zeilenanzahl = 60;
    clusters.Spaltenanzahl = columns.Spaltenanzahl = 80;
    // The order matters: the cluster search sees the raw frame, 504 then rewrites ref from its
    // result, and the column search runs on the corrected pixels. Searching columns first would
    // give it different input.
    o->BlemishClusterSuchen(11, ref.get(), &clusters);
    other->BlemishKorrektur(504, ref.get(), &clusters);
    other->BlemishSpaltenSuchen(273, ref.get(), &columns);
    // Merges into clusters, so from here on its counts are the combined ones that list is compared
    // with.
    clusters.AddCBlemishPixel2(&columns);
    EXPECT_EQ(std::vector<uint16_t>(img->data, img->data + img->pixelCount()),
              std::vector<uint16_t>(ref->data, ref->data + ref->pixelCount()));
    EXPECT_EQ(list.AnzPunktDefekte, clusters.AnzPunktDefekte);
    EXPECT_EQ(list.AnzSpaltenDefekte, clusters.AnzSpaltenDefekte);
    EXPECT_EQ(list.AnzClusterDefekte, clusters.AnzClusterDefekte);
    EXPECT_EQ(list.AnzDoppelSpaltenDefekte, clusters.AnzDoppelSpaltenDefekte);
    const auto steps = StepNames(iface_->StepTable());
    // Only the last three steps are checked, so the number before them stays open. The assertion
    // must come first, because size() - 3 is unsigned and would wrap on a shorter table.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[steps.size() - 3].second, "BlemishSpaltenSuchen");
    EXPECT_EQ(steps[steps.size() - 2].second, "AddCBlemishPixel2");
    EXPECT_EQ(steps.back().second, "BlemishSuchen");
}

TEST_F(FreshInterface, BothSwitchesOffGiveAnEmptyListOfTheImagesSize) {
    Switches(*base_, false, false);
    dlx::Plane16 img = DarkFrame();
    CBlemishPixel2 list(10000);
    // Starts with one stale point, so the zero count below shows that the search empties the list
    // and doesn't merely add nothing.
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(1, 1);
    EXPECT_EQ(iface_->GetMaxSendCountBlemish(11, img.get(), &list), 0);
    ASSERT_EQ(base_->BlemishSuchen(11, img.get(), &list), 0);
    EXPECT_EQ(list.AnzPunktDefekte, 0);
    EXPECT_EQ(list.Zeilenanzahl, 60);
    EXPECT_EQ(list.Spaltenanzahl, 80);
    // The send count above is 0, yet the monitor's maximum is 1.
    EXPECT_EQ(iface_->Monitor().max, 1);
}

TEST_F(FreshInterface, CancelledSearchReturnsTheIntWithTheBusyFlagClear) {
    Switches(*base_, true, true);
    void* fn = reinterpret_cast<void*>(&CancelAtOnce);
    // The parameter is the address of a variable holding the function pointer, hence &fn and not
    // fn.
    base_->SetParameter(dlx::ids::kParamProgressFn, &fn);
    int interval = 1;
    base_->SetParameter(dlx::ids::kParamReportInterval, &interval, nullptr);
    dlx::Plane16 img = DarkFrame();
    CBlemishPixel2 list(10000);
    // The cancel comes out as the return value 5, not as an exception, and the busy flag has to be
    // cleared on this way out too.
    EXPECT_EQ(base_->BlemishSuchen(11, img.get(), &list), 5);
    EXPECT_FALSE(iface_->BusyFlag());
}

// A method id and the class name LastRan() must report after a call with it.
struct SearchCase {
    int id;
    const char* ran;
};

class ClusterSearchTable : public FreshInterface, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ClusterSearchTable, RunsTheSearchOfItsRow) {
    dlx::Plane16 img = DarkFrame();
    CBlemishPixel2 list(10000);
    ASSERT_EQ(iface_->BlemishClusterSuchen(GetParam().id, img.get(), &list), 0);
    EXPECT_STREQ(iface_->LastRan(), GetParam().ran);
}

// Ids 10 and 1 both end in BlemishClusterSuche4. The id is also the test's name, which must be
// unique within the suite, so an id can be listed only once.
INSTANTIATE_TEST_SUITE_P(Rows, ClusterSearchTable,
                         ::testing::Values(SearchCase{3, "BlemishSuche2"}, SearchCase{5, "BlemishSuche4"},
                                           SearchCase{7, "BlemishClusterSuche1"}, SearchCase{9, "BlemishClusterSuche3"},
                                           SearchCase{11, "BlemishClusterSuche5"},
                                           SearchCase{10, "BlemishClusterSuche4"},
                                           SearchCase{1, "BlemishClusterSuche4"}),
                         [](const auto& info) { return std::to_string(info.param.id); });

class BlinkerSearchTable : public FreshInterface, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(BlinkerSearchTable, RunsTheSearchOfItsRowWithItsSteps) {
    dlx::Plane16 img = DarkFrame();
    CBlemishPixel2 list(10000);
    ASSERT_EQ(base_->BlinkerSuchen(GetParam().id, img.get(), &list), 0);
    EXPECT_STREQ(iface_->LastRan(), GetParam().ran);
    const auto steps = StepNames(iface_->StepTable());
    const std::vector<std::pair<int, std::string>> want = {{0, "Start"}, {1, "BlinkerSuche"}};
    EXPECT_EQ(steps, want);
    // Checked on the full text because StepNames cuts off the numbers: 60 rows, 80 columns, then 0
    // 0.
    EXPECT_STREQ(iface_->StepTable()->texts[0], "Start : 60 80 0 0");
}

// The numbering has a gap to watch: 255 lies between 254 and 256 but runs BlemishBlinkerSucheB001,
// as 259 and 1 do.
INSTANTIATE_TEST_SUITE_P(
    Rows, BlinkerSearchTable,
    ::testing::Values(SearchCase{252, "BlemishBlinkerSuche001"}, SearchCase{253, "BlemishBlinkerSuche002"},
                      SearchCase{254, "BlemishBlinkerSuche003"}, SearchCase{256, "BlemishBlinkerSuche005"},
                      SearchCase{257, "BlemishBlinkerSucheA001"}, SearchCase{258, "BlemishBlinkerSucheA002"},
                      SearchCase{255, "BlemishBlinkerSucheB001"}, SearchCase{259, "BlemishBlinkerSucheB001"},
                      SearchCase{1, "BlemishBlinkerSucheB001"}),
    [](const auto& info) { return std::to_string(info.param.id); });

// The type of the last argument picks the overload, and each overload has its own table, so the
// same id can run different classes.
TEST_F(FreshInterface, OtherSearchFormsFollowTheirTables) {
    dlx::Plane16 img = DarkFrame();
    CBlemishPixel list0(10000);
    CBlemishPixel1 list1(10000);
    CBlemishPixel2 list2(10000);
    const std::pair<int, const char*> plain[] = {{5, "BlemishSuche4"}, {7, "BlemishSuche2"}, {1, "BlemishSuche2"}};
    for (const auto& [id, ran] : plain) {
        EXPECT_EQ(base_->BlemishSuchen(id, img.get(), &list0), 0);
        EXPECT_STREQ(iface_->LastRan(), ran) << id;
    }
    // Id 7 shows the difference: BlemishSuche2 with a CBlemishPixel list above,
    // BlemishClusterSuche1 with a CBlemishPixel1 list here.
    const std::pair<int, const char*> older[] = {
        {5, "BlemishSuche4"}, {7, "BlemishClusterSuche1"}, {3, "BlemishSuche2"}};
    for (const auto& [id, ran] : older) {
        EXPECT_EQ(base_->BlemishSuchen(id, img.get(), &list1), 0);
        EXPECT_STREQ(iface_->LastRan(), ran) << id;
    }
    const std::pair<int, const char*> columns[] = {
        {272, "BlemishSpaltenSuche1"}, {273, "BlemishSpaltenSuche2"}, {1, "BlemishSpaltenSuche2"}};
    for (const auto& [id, ran] : columns) {
        EXPECT_EQ(base_->BlemishSpaltenSuchen(id, img.get(), &list2), 0);
        EXPECT_STREQ(iface_->LastRan(), ran) << id;
        // The count stays at 2 on each pass, so a call starts the step table afresh and doesn't
        // append to the previous one.
        EXPECT_EQ(StepNames(iface_->StepTable()).size(), 2u);
    }
    dlx::Plane16 marks(60, 80);
    marks.Fill(0);
    // With a plane in place of the list, 252 runs BlemishBlinkerSucheB001, whereas the list form
    // runs BlemishBlinkerSuche001 for the same id.
    EXPECT_EQ(base_->BlinkerSuchen(252, img.get(), marks.get()), 0);
    EXPECT_STREQ(iface_->LastRan(), "BlemishBlinkerSucheB001");
}

} // namespace
