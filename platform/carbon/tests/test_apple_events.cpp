/*
 * Exercises Apple events from the bottom up: descriptors and their coercions, events built from
 * format strings, then sends through a recording transport. A sending test may script a reply
 * before AESend and afterwards reads back what the transport recorded, so the script has to be in
 * place first. Tests that wait for a reply run on a manual clock, and their idle procedure moves
 * that clock or cancels the wait. Descriptors are plain values that own storage, so the tests
 * dispose of the ones they fill, while a failed call is expected to leave a null descriptor.
 */
#include "AppleEventFixture.h"
#include "platform/carbon/Timing.h"

#include <cstring>

namespace {

using carbon::ae::Desc;
using Reply = carbon::ae::RecordingTransport::Reply;

constexpr OSType kTrash = fourCharCode("trsh");

// ---- Descriptors ----

TEST_F(AppleEvents, ListsAndRecordsHoldCopies) {
    AEDescList list;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    const SInt32 v = 7;
    // Index 0 appends, so the number becomes item 1 and the text below becomes item 2.
    EXPECT_EQ(AEPutPtr(&list, 0, typeSInt32, &v, sizeof v), noErr);
    AEDesc text;
    AECreateDesc(typeChar, "ab", 2, &text);
    EXPECT_EQ(AEPutDesc(&list, 0, &text), noErr);
    AEDisposeDesc(&text); // the list kept its own copy
    long n = 0;
    EXPECT_EQ(AECountItems(&list, &n), noErr);
    EXPECT_EQ(n, 2);
    char buf[4] = {};
    Size size = 0;
    DescType type = 0;
    EXPECT_EQ(AEGetNthPtr(&list, 2, typeChar, nullptr, &type, buf, sizeof buf, &size), noErr);
    EXPECT_EQ(std::string(buf, size), "ab");
    SInt16 s = 0;
    // The stored item is a 32-bit number; asking for typeSInt16 coerces it on the way out, and the
    // returned type names what was delivered, not what was stored.
    EXPECT_EQ(AEGetNthPtr(&list, 1, typeSInt16, nullptr, &type, &s, sizeof s, &size), noErr);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(type, OSType(typeSInt16));
    // Indexes count from 1 and the list holds two items, so 3 is the first one past the end.
    EXPECT_EQ(AEGetNthPtr(&list, 3, typeWildCard, nullptr, &type, buf, sizeof buf, &size), errAEIllegalIndex);

    AERecord rec;
    AECreateList(nullptr, 0, true, &rec);
    EXPECT_EQ(AEPutKeyDesc(&rec, keyDirectObject, &list), noErr);
    // The record has its own copy by now, so the list can go before it is read back.
    AEDisposeDesc(&list);
    AEDesc back;
    EXPECT_EQ(AEGetKeyDesc(&rec, keyDirectObject, typeWildCard, &back), noErr);
    EXPECT_EQ(back.descriptorType, OSType(typeAEList));
    AEDisposeDesc(&back);
    // A missing key must also reset the result to a null descriptor, which is why back needs no
    // further disposal.
    EXPECT_EQ(AEGetKeyDesc(&rec, keyErrorNumber, typeWildCard, &back), errAEDescNotFound);
    EXPECT_EQ(back.descriptorType, OSType(typeNull));
    AEDisposeDesc(&rec);
    // Disposal clears the caller's descriptor too, so no stale handle is left in it.
    EXPECT_EQ(rec.dataHandle, nullptr);
}

// One conversion to try. The value is held wide and narrowed to the source type when the
// descriptor is made.
struct Coercion {
    const char* name;
    DescType from;
    SInt64 value;
    DescType to;
    OSErr status;
};

TEST_F(AppleEvents, NumbersCoerceWithinRange) {
    // The limits are those of the target: -43 fits in -32768 to 32767, 70000 does not, and -1 has
    // no unsigned form. A number does not turn into a type code, even when it is small.
    const Coercion cases[] = {
        {"long to short", typeSInt32, -43, typeSInt16, noErr},
        {"long past short", typeSInt32, 70000, typeSInt16, errAECoercionFail},
        {"negative to unsigned", typeSInt32, -1, typeUInt32, errAECoercionFail},
        {"short to double", typeSInt16, 5, typeIEEE64BitFloatingPoint, noErr},
        {"long to type", typeSInt32, 5, typeType, errAECoercionFail},
    };
    for (const Coercion& c : cases) {
        AEDesc in, out;
        const SInt32 v32 = static_cast<SInt32>(c.value);
        const SInt16 v16 = static_cast<SInt16>(c.value);
        // Only typeSInt16 is stored in two bytes here; other source types go in as four, so a row
        // with a source of another width needs its own branch.
        if (c.from == typeSInt16)
            AECreateDesc(c.from, &v16, sizeof v16, &in);
        else
            AECreateDesc(c.from, &v32, sizeof v32, &in);
        EXPECT_EQ(AECoerceDesc(&in, c.to, &out), c.status) << c.name;
        if (c.status == noErr) {
            EXPECT_EQ(out.descriptorType, c.to) << c.name;
        } else {
            // The null result lets the loop dispose of out after a refusal as well as after a
            // success.
            EXPECT_EQ(out.descriptorType, OSType(typeNull)) << c.name;
        }
        AEDisposeDesc(&in);
        AEDisposeDesc(&out);
    }
}

TEST_F(AppleEvents, FileDescriptorsCoerceThroughTheItem) {
    const std::string p = file("photo 1.tif");
    // Runs the nine pairs of source and target, same type to same type included, and compares the
    // resulting path, since the bytes differ between the forms.
    for (DescType from : {DescType(typeAlias), DescType(typeFSS), DescType(typeFSRef)}) {
        AEDesc d = descOf(p, from);
        for (DescType to : {DescType(typeAlias), DescType(typeFSS), DescType(typeFSRef)}) {
            AEDesc c;
            ASSERT_EQ(AECoerceDesc(&d, to, &c), noErr);
            EXPECT_EQ(pathOf(c), p);
            AEDisposeDesc(&c);
        }
        AEDisposeDesc(&d);
    }
    // An FSSpec whose name is more than one path component names no item of its folder.
    std::filesystem::create_directory(dir_ + "/sub");
    // Puts the nested item in place, so the refusal below comes from the shape of the name and not
    // from a missing file.
    file("sub/inner");
    AEDesc spec = descOf(p, typeFSS);
    FSSpec s;
    AEGetDescData(&spec, &s, sizeof s);
    // The name is a Pascal string: nine characters go in from index 1 without a terminator, and
    // the length byte at index 0 is set to 9 to match.
    std::memcpy(s.name + 1, "sub/inner", 9);
    s.name[0] = 9;
    AEDesc bad, out;
    AECreateDesc(typeFSS, &s, sizeof s, &bad);
    EXPECT_EQ(AECoerceDesc(&bad, typeFSRef, &out), bdNamErr);
    // The good spec was made while the file existed. With the file gone it still names a folder
    // and an item, so the coercion fails with file not found rather than with a bad name.
    std::remove(p.c_str());
    EXPECT_EQ(AECoerceDesc(&spec, typeFSRef, &out), fnfErr);
    AEDisposeDesc(&bad);
    AEDisposeDesc(&spec);
}

// ---- Building ----

TEST_F(AppleEvents, BuildsTheRevealAndDuplicateForms) {
    const std::string p = file("a.tif");
    FSRef r = ref(p);
    AliasHandle alias = nullptr;
    ASSERT_EQ(FSNewAlias(nullptr, &r, &alias), noErr);
    // The handle is locked beforehand so that the test can tell whether building the event changed
    // its state.
    HLock(reinterpret_cast<Handle>(alias));
    AppleEvent ev;
    AEBuildError err;
    // In the format, '----' is the direct object key, the brackets make a list, and alis(@@) takes
    // its bytes from a Handle argument. The result is a list holding one alias.
    ASSERT_EQ(AEBuildAppleEvent(kAEMiscStandards, kAEMakeObjectsVisible, typeApplSignature, &kFinderSignature, 4,
                                kAutoGenerateReturnID, kAnyTransactionID, &ev, &err, "'----':[alis(@@)]", alias),
              noErr);
    EXPECT_EQ(HGetState(reinterpret_cast<Handle>(alias)) & kHandleLockedMask, kHandleLockedMask); // state kept
    AEDesc direct;
    ASSERT_EQ(AEGetParamDesc(&ev, keyDirectObject, typeWildCard, &direct), noErr);
    long n = 0;
    AECountItems(&direct, &n);
    ASSERT_EQ(n, 1);
    AEDesc item;
    // The item comes out as a descriptor of its own; it outlives the list and is passed to the
    // second build below.
    AEGetNthDesc(&direct, 1, typeWildCard, nullptr, &item);
    EXPECT_EQ(item.descriptorType, OSType(typeAlias));
    EXPECT_EQ(pathOf(item), p);
    OSType cls = 0;
    AEGetAttributePtr(&ev, keyEventClassAttr, typeType, nullptr, &cls, sizeof cls, nullptr);
    EXPECT_EQ(cls, OSType(kAEMiscStandards));

    AppleEvent clon;
    // Here (@) takes a pointer to an existing descriptor and there are no brackets, so the direct
    // object is the alias itself and not a list of one.
    ASSERT_EQ(AEBuildAppleEvent(kAECoreSuite, kAEClone, typeApplSignature, &kFinderSignature, 4, kAutoGenerateReturnID,
                                kAnyTransactionID, &clon, &err, "'----':(@)", &item),
              noErr);
    AEDesc one;
    ASSERT_EQ(AEGetParamDesc(&clon, keyDirectObject, typeWildCard, &one), noErr);
    EXPECT_EQ(one.descriptorType, OSType(typeAlias));
    EXPECT_EQ(pathOf(one), p);
    for (AEDesc* d : {&ev, &direct, &item, &clon, &one})
        AEDisposeDesc(d);
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

TEST_F(AppleEvents, BuildRefusesOtherFormsWithThePlace) {
    struct Case {
        const char* format;
        UInt32 code;
        // Both arguments are passed in every case and this flag picks their order. The arguments
        // are untyped, so a format that reaches (@) first must find the descriptor there, while @@
        // takes the handle.
        bool descFirst; // the first argument the format takes is the descriptor
    } cases[] = {
        {"'----'[alis(@@)]", aeBuildSyntaxNoColon, false},
        {"'----':[alis(@@)", aeBuildSyntaxBadEOF, false},
        {"'----':[alis(@@) x]", aeBuildSyntaxNoCloseBracket, false},
        {"'----':alis(@)", aeBuildSyntaxBadDesc, false},
        {"'----':@@", aeBuildSyntaxUncoercedDoubleAt, false},
        {"'---':(@)", aeBuildSyntaxNoKey, true},
        {"'----':(@) junk", aeBuildSyntaxNoEOF, true},
        {"'----':{}", aeBuildSyntaxBadToken, false},
    };
    Handle h = NewHandle(4);
    AEDesc d;
    AECreateDesc(typeChar, "x", 1, &d);
    for (const Case& c : cases) {
        AppleEvent ev;
        AEBuildError err{};
        EXPECT_EQ(AEBuildAppleEvent(kAECoreSuite, kAEClone, typeApplSignature, &kFinderSignature, 4,
                                    kAutoGenerateReturnID, kAnyTransactionID, &ev, &err, c.format,
                                    c.descFirst ? static_cast<void*>(&d) : static_cast<void*>(h),
                                    c.descFirst ? static_cast<void*>(h) : static_cast<void*>(&d)),
                  errAEBuildSyntaxError)
            << c.format;
        EXPECT_EQ(err.fError, c.code) << c.format;
        // A refused format leaves a null event, so the loop has nothing to dispose of.
        EXPECT_EQ(ev.descriptorType, OSType(typeNull)) << c.format;
    }
    AEDisposeDesc(&d);
    DisposeHandle(h);
}

TEST_F(AppleEvents, TrashPropertySpecifier) {
    AEDesc key, spec, rec;
    AECreateDesc(typeType, &kTrash, sizeof kTrash, &key);
    // A null container stands for the top level, and the true argument hands over key, which comes
    // back as a null descriptor and is not disposed of again.
    ASSERT_EQ(CreateObjSpecifier(cProperty, nullptr, formPropertyID, &key, true, &spec), noErr);
    EXPECT_EQ(key.descriptorType, OSType(typeNull)); // disposed as asked
    EXPECT_EQ(spec.descriptorType, OSType(typeObjectSpecifier));
    // Coercing the specifier to a record opens it up, so that its class, form, data and container
    // can be read by key.
    ASSERT_EQ(AECoerceDesc(&spec, typeAERecord, &rec), noErr);
    OSType want = 0, form = 0, seld = 0;
    AEGetKeyPtr(&rec, keyAEDesiredClass, typeType, nullptr, &want, sizeof want, nullptr);
    AEGetKeyPtr(&rec, keyAEKeyForm, typeEnumerated, nullptr, &form, sizeof form, nullptr);
    AEGetKeyPtr(&rec, keyAEKeyData, typeType, nullptr, &seld, sizeof seld, nullptr);
    AEDesc from;
    AEGetKeyDesc(&rec, keyAEContainer, typeWildCard, &from);
    EXPECT_EQ(want, OSType(cProperty));
    EXPECT_EQ(form, OSType(formPropertyID));
    EXPECT_EQ(seld, kTrash);
    EXPECT_EQ(from.descriptorType, OSType(typeNull));
    AEDisposeDesc(&spec);
    AEDisposeDesc(&rec);
}

// ---- Sending through the recording transport ----

struct Op {
    const char* name;
    bool byFinderPsn;
    AEEventClass cls;
    AEEventID id;
    DescType direct; // 0: none; typeAEList: a list of one item of itemType
    DescType itemType;
    bool trashInsh;
    bool rtypFSRef;
    AESendMode mode;
};

TEST_F(AppleEvents, RecordsEachOperation) {
    const std::string p = file("x.tif");
    const ProcessSerialNumber psn = finder();
    const Op ops[] = {
        {"open in program", true, kCoreEventClass, kAEOpenDocuments, typeAEList, typeFSS, false, false, kAENoReply},
        {"quit", true, kCoreEventClass, kAEQuitApplication, 0, 0, false, false, kAENoReply},
        {"finder open", false, kCoreEventClass, kAEOpenDocuments, typeAEList, typeFSS, false, false, kAENoReply},
        {"reveal", false, kAEMiscStandards, kAEMakeObjectsVisible, typeAEList, typeAlias, false, false,
         kAENoReply | kAECanInteract},
        {"put away", false, kAECoreSuite, kAEMove, typeAEList, typeAlias, true, false, kAEWaitReply},
        {"duplicate", true, kAECoreSuite, kAEClone, typeAlias, 0, false, false, kAEWaitReply},
        {"get object", false, kAECoreSuite, kAEGetData, typeObjectSpecifier, 0, false, true, kAEWaitReply},
    };
    for (const Op& op : ops) {
        AEAddressDesc target;
        // The target is addressed either by process serial number or by signature, and the
        // recorder is expected to report the address type as given.
        if (op.byFinderPsn)
            AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
        else
            AECreateDesc(typeApplSignature, &kFinderSignature, 4, &target);
        AppleEvent ev, reply;
        AECreateAppleEvent(op.cls, op.id, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
        // Lists and object specifiers need building, so they are tested before the general branch,
        // where descOf makes the descriptor straight from the path. A direct type of 0 adds no
        // parameter.
        if (op.direct == typeAEList) {
            AEDescList list;
            AECreateList(nullptr, 0, false, &list);
            AEDesc item = descOf(p, op.itemType);
            AEPutDesc(&list, 0, &item);
            AEPutParamDesc(&ev, keyDirectObject, &list);
            AEDisposeDesc(&item);
            AEDisposeDesc(&list);
        } else if (op.direct == typeObjectSpecifier) {
            // CreateObjSpecifier disposes of the alias because of its true argument, so only the
            // specifier is released here.
            AEDesc alias = descOf(p, typeAlias), spec;
            CreateObjSpecifier(cFile, nullptr, formAlias, &alias, true, &spec);
            AEPutParamDesc(&ev, keyDirectObject, &spec);
            AEDisposeDesc(&spec);
        } else if (op.direct) {
            AEDesc d = descOf(p, op.direct);
            AEPutParamDesc(&ev, keyDirectObject, &d);
            AEDisposeDesc(&d);
        }
        if (op.trashInsh) {
            AEDesc key, spec;
            AECreateDesc(typeType, &kTrash, sizeof kTrash, &key);
            CreateObjSpecifier(cProperty, nullptr, formPropertyID, &key, true, &spec);
            AEPutParamDesc(&ev, keyAEInsertHere, &spec);
            AEDisposeDesc(&spec);
        }
        if (op.rtypFSRef) {
            const DescType t = typeFSRef;
            AEPutParamPtr(&ev, keyAERequestedType, typeType, &t, sizeof t);
        }
        // The reply modes share bits: no-reply is 1, queue is 2 and wait is 3. Testing for a
        // nonzero result would take a no-reply send for a waiting one, so the masked value is
        // compared with the whole mode.
        const bool waits = (op.mode & kAEWaitReply) == kAEWaitReply;
        EXPECT_EQ(
            AESend(&ev, &reply, op.mode, kAENormalPriority, waits ? kNoTimeOut : kAEDefaultTimeout, nullptr, nullptr),
            noErr)
            << op.name;
        // A send that does not wait still sets reply, to a null descriptor, so the disposal below
        // applies in both cases.
        EXPECT_EQ(reply.descriptorType, waits ? OSType(typeAppleEvent) : OSType(typeNull)) << op.name;
        AEDisposeDesc(&reply);
        AEDisposeDesc(&ev);
        AEDisposeDesc(&target);

        // This is a local copy of the records, which keeps the reference to its last element valid
        // through the checks.
        const auto sent = recorder_->sent();
        ASSERT_FALSE(sent.empty());
        const auto& s = sent.back();
        EXPECT_EQ(s.targetType, op.byFinderPsn ? OSType(typeProcessSerialNumber) : OSType(typeApplSignature))
            << op.name;
        if (!op.byFinderPsn) {
            EXPECT_EQ(std::memcmp(s.target.data(), &kFinderSignature, 4), 0) << op.name;
        }
        EXPECT_EQ(s.eventClass, op.cls) << op.name;
        EXPECT_EQ(s.eventID, op.id) << op.name;
        EXPECT_EQ(s.directType, op.direct) << op.name;
        EXPECT_EQ(s.directItemType, op.itemType) << op.name;
        EXPECT_EQ(s.insertHereType, op.trashInsh ? OSType(typeObjectSpecifier) : 0u) << op.name;
        EXPECT_EQ(s.insertHereProperty, op.trashInsh ? kTrash : 0u) << op.name;
        EXPECT_EQ(s.requestedType, op.rtypFSRef ? OSType(typeFSRef) : 0u) << op.name;
        EXPECT_EQ(s.mode, op.mode) << op.name;
    }
    // One record per row: nothing was sent twice and nothing was dropped.
    EXPECT_EQ(recorder_->sent().size(), std::size(ops));
}

// A Finder event waiting for its reply.
AppleEvent finderEvent() {
    AEAddressDesc target;
    AECreateDesc(typeApplSignature, &kFinderSignature, 4, &target);
    AppleEvent ev;
    AECreateAppleEvent(kAECoreSuite, kAEGetData, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
    AEDisposeDesc(&target);
    return ev;
}

// Separates two kinds of failure. An error number from the receiver travels inside the reply while
// AESend itself returns noErr, as with -43 here; a failed delivery is the result of AESend and
// leaves no reply.
TEST_F(AppleEvents, RepliesCarryTheErrorNumberAndTheObject) {
    struct Case {
        const char* name;
        bool hasErrn;
        SInt16 errn;
        OSErr delivery;
    } cases[] = {{"no errn", false, 0, noErr},
                 {"errn 0", true, 0, noErr},
                 {"errn -43", true, -43, noErr},
                 {"not delivered", false, 0, procNotFound}};
    for (const Case& c : cases) {
        Reply r;
        r.hasErrorNumber = c.hasErrn;
        r.errorNumber = c.errn;
        r.deliveryStatus = c.delivery;
        const FSRef f = ref(file("r"));
        AEDesc obj;
        AECreateDesc(typeFSRef, &f, sizeof f, &obj);
        r.directObject = Desc(obj);
        recorder_->script(std::move(r));
        AppleEvent ev = finderEvent(), reply;
        ASSERT_EQ(AESend(&ev, &reply, kAEWaitReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr), c.delivery)
            << c.name;
        // Starts at 1, which no case uses, so a read that writes nothing cannot pass for an error
        // number of 0.
        SInt16 errn = 1;
        // Read before the branches because the meaning of the result depends on the case; after a
        // failed delivery it is not looked at.
        const OSErr got = AEGetParamPtr(&reply, keyErrorNumber, typeSInt16, nullptr, &errn, sizeof errn, nullptr);
        if (c.delivery != noErr) {
            EXPECT_EQ(reply.descriptorType, OSType(typeNull)) << c.name;
        } else if (c.hasErrn) {
            EXPECT_EQ(got, noErr) << c.name;
            EXPECT_EQ(errn, c.errn) << c.name;
        } else {
            EXPECT_EQ(got, errAEDescNotFound) << c.name;
        }
        if (c.delivery == noErr) {
            AEDesc direct;
            EXPECT_EQ(AEGetParamDesc(&reply, keyDirectObject, typeFSRef, &direct), noErr) << c.name;
            EXPECT_EQ(pathOf(direct), dir_ + "/r") << c.name;
            AEDisposeDesc(&direct);
        }
        AEDisposeDesc(&reply);
        AEDisposeDesc(&ev);
    }
}

// The idle procedure of the application: command-period stops the wait.
Boolean commandPeriod(EventRecord* e, SInt32* sleep, RgnHandle* rgn) {
    *sleep = 0; // the clock is manual: never sleep here
    *rgn = nullptr;
    EXPECT_TRUE(CarbonStandInAESendIsWaiting());
    return e->what == keyDown && (e->modifiers & cmdKey) && (e->message & 0xFF) == '.';
}

// Puts the clock under the test's control for one scope, so that a test which returns early does
// not leave it stopped.
struct ManualClock {
    ManualClock() { simbus_time_set_manual(1); }
    ~ManualClock() { simbus_time_set_manual(0); }
};

// The reply never arrives and there is no time-out, so the wait can end through the idle
// procedure. The plain full stop is posted first to show that it does not cancel, and the second
// event, with the command key, does.
TEST_F(AppleEvents, CommandPeriodEndsAWaitingSend) {
    ManualClock manual;
    Reply never;
    never.arrival = Reply::Arrival::Never;
    recorder_->script(std::move(never));
    const EventRecord plain{keyDown, '.', 0, {0, 0}, 0};
    const EventRecord cmdPeriod{keyDown, '.', 0, {0, 0}, cmdKey};
    CarbonStandInPostIdleEvent(&plain);
    CarbonStandInPostIdleEvent(&cmdPeriod);
    AppleEvent ev = finderEvent(), reply;
    EXPECT_EQ(AESend(&ev, &reply, kAEWaitReply, kAENormalPriority, kNoTimeOut, NewAEIdleUPP(commandPeriod), nullptr),
              errAEWaitCanceled);
    EXPECT_EQ(reply.descriptorType, OSType(typeNull));
    EXPECT_TRUE(recorder_->sent().back().idleProc);
    EXPECT_FALSE(CarbonStandInAESendIsWaiting());
    AEDisposeDesc(&ev);
}

// Moves the manual clock half a second at each call.
Boolean halfSecondPerCall(EventRecord*, SInt32* sleep, RgnHandle*) {
    simbus_time_advance_us(500'000);
    *sleep = 0;
    return false;
}

// Times are in ticks, sixty to the second. The last case answers after 3000 ticks, or 50 seconds,
// which lies inside the default time-out of a minute.
TEST_F(AppleEvents, WaitsRunOnTheProcessClock) {
    ManualClock manual;
    struct Case {
        const char* name;
        Reply::Arrival arrival;
        UInt32 replyTicks;
        SInt32 timeout;
        OSErr status;
    } cases[] = {
        {"no answer within 2 s", Reply::Arrival::Never, 0, 120, errAETimeout},
        {"answer after 1 s, no time-out", Reply::Arrival::AfterTicks, 60, kNoTimeOut, noErr},
        {"answer after 3 s, 2 s allowed", Reply::Arrival::AfterTicks, 180, 120, errAETimeout},
        {"default time-out is a minute", Reply::Arrival::AfterTicks, 3000, kAEDefaultTimeout, noErr},
    };
    for (const Case& c : cases) {
        Reply r;
        r.arrival = c.arrival;
        r.ticks = c.replyTicks;
        recorder_->script(std::move(r));
        AppleEvent ev = finderEvent(), reply;
        const UInt32 start = TickCount();
        EXPECT_EQ(AESend(&ev, &reply, kAEWaitReply, kAENormalPriority, c.timeout, halfSecondPerCall, nullptr), c.status)
            << c.name;
        const UInt32 waited = TickCount() - start;
        // Lower bounds only: the clock moves 30 ticks at a time, so a wait may end somewhat after
        // the moment it was due.
        if (c.status == errAETimeout)
            EXPECT_GE(waited, UInt32(c.timeout)) << c.name;
        else
            EXPECT_GE(waited, c.replyTicks) << c.name;
        AEDisposeDesc(&reply);
        AEDisposeDesc(&ev);
    }
}

// The mode is refused before anything reaches the transport, which is why the recorder must stay
// empty.
TEST_F(AppleEvents, QueuedRepliesAreNotOffered) {
    AppleEvent ev = finderEvent(), reply;
    EXPECT_EQ(AESend(&ev, &reply, kAEQueueReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
              errAEUnknownSendMode);
    EXPECT_TRUE(recorder_->sent().empty());
    AEDisposeDesc(&ev);
}

} // namespace
