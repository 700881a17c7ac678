/*
 * Casts a ray through the middle of the main camera's view, keeps the usable hits in order of
 * distance and answers questions about them. Cast rebuilds the list, and the queries read it
 * without casting again, so the references they return are good only until the next Cast. Searches
 * by name or tag go through FirstHit or NearestHit, which fall back to the dummy hit; callers
 * recognise a miss by its null object. GetHitObjectItemModel stands apart, with a ray of its own
 * on a single layer.
 */
#include "app/placement/cs_camera_raycast.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/layers.h"
#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"

namespace pel::app {
namespace {

bool isFinite(pel::Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool nameContains(const pel::Object& object, std::string_view part) {
    return object.name().find(part) != std::string::npos;
}

bool isARPlane(const pel::Object& object) {
    return object.compareTag(CsCameraRaycast::cTagARPlane);
}

// The whole name must match, whereas detected planes are recognised by their tag.
bool isOrnamentPlane(const pel::Object& object) {
    return object.name() == CsCameraRaycast::cOrnamentPlane;
}

// Everything but the layer of objects that ignore ray casts.
std::uint32_t centreRayMask() {
    std::uint32_t mask = pel::layers::kEverything;
    // If no layer has this name, the mask stays at everything.
    if (auto ignore = pel::layers::fromName("Ignore Raycast")) {
        mask &= ~pel::layers::bit(*ignore);
    }
    return mask;
}

}  // namespace

long long CsCameraRaycast::SortKey(const RaycastHit& hit) {
    // The fraction is cut off, not rounded: 1.2341 and 1.2348 both give 1234 and tie, while 1.2352
    // gives 1235.
    return static_cast<long long>(hit.distance * 1000.0f);
}

bool CsCameraRaycast::IsUsable(const RaycastHit& hit) const {
    pel::Object* object = hit.object();
    // Non-finite distances must not reach SortKey, since converting them to an integer is
    // undefined behaviour.
    if (object == nullptr || !isFinite(hit.point) || !isFinite(hit.normal) ||
        !std::isfinite(hit.distance)) {
        return false;
    }
    // The carried item and all its children are left out, because an item held before the camera
    // would otherwise come first in the list. Without a controller or a carried item nothing is
    // excluded here.
    pel::Object* held = ItemAllPosManager ? ItemAllPosManager->GetHoldItemRoot() : nullptr;
    return held == nullptr || (object != held && !object->isChildOf(*held));
}

void CsCameraRaycast::Cast() {
    // The old list is left in place, but IsControlOK also tests this flag, so the queries treat it
    // as empty.
    if (!mRayActiveFlg) {
        mHitFlg = false;
        return;
    }
    // Cleared before the camera is looked up, so that a frame without a main camera does not keep
    // the previous frame's hits.
    mAllHitsInfo.clear();
    mHitFlg = false;
    pel::render::Camera* camera = pel::render::Camera::main(world());
    if (camera == nullptr) {
        return;
    }
    if (ShowDebugRay) {
        DrawDebugRay(camera->transform());
    }
    const pel::CameraView view = camera->view();
    const pel::Ray ray = pel::viewportPointToRay(view, {0.5f, 0.5f});
    const auto& physics = world().service<pel::physics::Physics>();
    // The raw hits go into a member buffer first, and only those that pass IsUsable reach the list
    // that the queries read.
    physics.raycastAll(ray, pel::physics::kUnlimited, centreRayMask(), mScratch);
    for (const RaycastHit& hit : mScratch) {
        if (IsUsable(hit)) {
            mAllHitsInfo.push_back(hit);
        }
    }
    mHitFlg = !mAllHitsInfo.empty();
    // Whole millimetres are a strict weak ordering; the stable sort keeps ties as physics
    // found them.
    std::stable_sort(
        mAllHitsInfo.begin(), mAllHitsInfo.end(),
        [](const RaycastHit& a, const RaycastHit& b) { return SortKey(a) < SortKey(b); });
    if (ShowHitObjName && mHitFlg && DebugTxtHitAll) {
        std::string text = "aHit\n";
        for (const RaycastHit& hit : mAllHitsInfo) {
            // No null test is needed: IsUsable has just rejected hits without an object.
            text += hit.object()->name() + "\n";
        }
        DebugTxtHitAll->setText(std::move(text));
    }
}

void CsCameraRaycast::DrawDebugRay(const pel::Transform& eye) {
    // The line is created on first use and found again by name afterwards, so later casts only
    // move its two ends.
    pel::Object* line = object().findChild("DebugRay");
    if (line == nullptr) {
        line = world().createObject("DebugRay", &object());
        if (auto ignore = pel::layers::fromName("Ignore Raycast")) {
            line->setLayer(*ignore);
        }
        auto* renderer = line->addComponent<pel::render::LineRenderer>();
        renderer->setColors({1, 0, 0, 1}, {1, 0, 0, 1});
        renderer->setWidth(0.005f, 0.005f);
    }
    line->getComponent<pel::render::LineRenderer>()->setPositions(
        {eye.position(), eye.position() + eye.forward() * cDebugRayLength});
}

bool CsCameraRaycast::IsControlOK() const {
    // An object can be destroyed between the cast and a query. If that happens to the nearest one,
    // the whole list counts as invalid until the next cast.
    return mRayActiveFlg && !mAllHitsInfo.empty() && mAllHitsInfo.front().object() != nullptr &&
           !mAllHitsInfo.front().object()->isDestroyed();
}

const std::vector<CsCameraRaycast::RaycastHit>& CsCameraRaycast::GetAllHit() const {
    // The function returns a reference, so the empty answer needs a vector that outlives the call.
    static const std::vector<RaycastHit> none;
    return IsControlOK() ? mAllHitsInfo : none;
}

// Relies on the list's order: the first match is the nearest one to the millimetre. Hits whose
// object has gone since the cast are passed over.
template <class Pred>
const CsCameraRaycast::RaycastHit& CsCameraRaycast::FirstHit(Pred pred) const {
    for (const RaycastHit& hit : GetAllHit()) {
        const pel::Object* object = hit.object();
        if (object != nullptr && pred(*object)) {
            return hit;
        }
    }
    return mDummyHitInfo;
}

// Compares the exact distances, because the list is ordered only by whole millimetres: 1.2348 may
// stand before 1.2341, and the second is then chosen.
template <class Pred>
const CsCameraRaycast::RaycastHit& CsCameraRaycast::NearestHit(Pred pred) const {
    // The dummy's address doubles as the sign that nothing has matched yet, so its distance is
    // never compared.
    const RaycastHit* best = &mDummyHitInfo;
    for (const RaycastHit& hit : GetAllHit()) {
        const pel::Object* object = hit.object();
        if (object != nullptr && pred(*object) &&
            (best == &mDummyHitInfo || hit.distance < best->distance)) {
            best = &hit;
        }
    }
    return *best;
}

const CsCameraRaycast::RaycastHit& CsCameraRaycast::GetNearHitInfo() const {
    return IsControlOK() ? mAllHitsInfo.front() : mDummyHitInfo;
}

pel::Object* CsCameraRaycast::GetNearHitObject() const {
    // Planes and the world colour objects are looked through, so this can return something that
    // lies behind them.
    return FirstHit([](const pel::Object& o) {
               return !isARPlane(o) && !isOrnamentPlane(o) && !o.compareTag(cTagWorldColorGive) &&
                      !o.compareTag(cTagWorldColorReceive);
           })
        .object();
}

pel::Object* CsCameraRaycast::GetNearHitObjectContains(std::string_view objName) const {
    // Only the very first hit is tested, unlike GetAllHitObjectContains, which searches the list.
    // A plane in front of a matching object therefore gives null.
    pel::Object* object = GetNearHitInfo().object();
    return object != nullptr && nameContains(*object, objName) ? object : nullptr;
}

const CsCameraRaycast::RaycastHit& CsCameraRaycast::GetAllHitInfo(std::string_view objName) const {
    return FirstHit([objName](const pel::Object& o) { return o.name() == objName; });
}

pel::Object* CsCameraRaycast::GetAllHitObject(std::string_view objName) const {
    return GetAllHitInfo(objName).object();
}

const CsCameraRaycast::RaycastHit& CsCameraRaycast::GetAllHitInfoContains(
    std::string_view objName) const {
    return FirstHit([objName](const pel::Object& o) { return nameContains(o, objName); });
}

pel::Object* CsCameraRaycast::GetAllHitObjectContains(std::string_view objName) const {
    return GetAllHitInfoContains(objName).object();
}

pel::Object* CsCameraRaycast::GetAllHitObjectTag(std::string_view tagName) const {
    return FirstHit([tagName](const pel::Object& o) { return o.compareTag(tagName); }).object();
}

bool CsCameraRaycast::isAllHitOrnamentPlane() const {
    return GetAllHitInfoOrnamentPlane().object() != nullptr;
}

bool CsCameraRaycast::isAllHitARKitPlane() const {
    return GetAllHitInfoARkitPlane().object() != nullptr;
}

const CsCameraRaycast::RaycastHit& CsCameraRaycast::GetAllHitInfoOrnamentPlane() const {
    return NearestHit(isOrnamentPlane);
}

const CsCameraRaycast::RaycastHit& CsCameraRaycast::GetAllHitInfoARkitPlane() const {
    return NearestHit(isARPlane);
}

pel::Object* CsCameraRaycast::GetAllHitObjectOrnamentPlane() const {
    pel::Object* object = GetAllHitInfoOrnamentPlane().object();
    return object != nullptr && isOrnamentPlane(*object) ? object : nullptr;
}

pel::Object* CsCameraRaycast::GetAllHitObjectARKitPlane() const {
    pel::Object* object = GetAllHitInfoARkitPlane().object();
    return object != nullptr && isARPlane(*object) ? object : nullptr;
}

pel::Object* CsCameraRaycast::GetAllHitObjectOrnamentPlaneRoot() const {
    return GetMyRoot(GetAllHitObjectOrnamentPlane());
}

pel::Object* CsCameraRaycast::GetMyRoot(pel::Object* obj) {
    return ItemRootUtility::GetMyRoot(obj);
}

const CsCameraRaycast::RaycastHit& CsCameraRaycast::GetNearHitInfoWireNetPutCollider() const {
    // Detected planes are looked through, but any other object in front blocks the collider. The
    // order plane, collider returns the collider's hit; cup, collider returns the dummy.
    const RaycastHit& first = FirstHit([](const pel::Object& o) { return !isARPlane(o); });
    const pel::Object* object = first.object();
    return object != nullptr && object->name() == cWireNetPutCollider ? first : mDummyHitInfo;
}

// Does not depend on the list from Cast, but still obeys the ray switch and leaves out the carried
// item.
pel::Object* CsCameraRaycast::GetHitObjectItemModel() const {
    if (!mRayActiveFlg) {
        return nullptr;
    }
    pel::render::Camera* camera = pel::render::Camera::main(world());
    const auto layer = pel::layers::fromName(cLayerMaskModel);
    // A missing layer ends the search, so the ray is never widened to other layers.
    if (camera == nullptr || !layer) {
        return nullptr;
    }
    const pel::Transform& eye = camera->transform();
    const pel::Ray ray{eye.position(), eye.forward()};
    const auto hits = world().service<pel::physics::Physics>().raycastAll(
        ray, pel::physics::kUnlimited, pel::layers::bit(*layer));
    // The first usable hit wins in the order physics returns them; the millimetre sort is not
    // applied here.
    for (const RaycastHit& hit : hits) {
        if (IsUsable(hit)) {
            return GetMyRoot(hit.object());
        }
    }
    return nullptr;
}

}  // namespace pel::app
