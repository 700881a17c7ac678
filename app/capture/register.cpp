/*
 * Adds the capture components to the global component registry under the names by which scenes and
 * bundle templates refer to them. Each entry ties a type name to a class, and where needed ties
 * field and operation names to its members. The strings are the link to that content: renaming a
 * member in C++ leaves it intact, while changing a string breaks whatever still uses the old one.
 */
#include "app/capture/register.h"

#include "app/capture/android_file_manajer.h"
#include "app/capture/cs_create_screen_shot.h"
#include "app/capture/cs_item_box_icon_capture.h"
#include "app/capture/cs_web_camera.h"
#include "app/capture/take_screen_shot.h"
#include "engine/core/component_registry.h"

namespace pel::app {

void registerCaptureComponents() {
    pel::ComponentRegistry::global().add<AndroidFileManajer>("AndroidFileManajer");
    pel::ComponentRegistry::global()
        .add<TakeScreenShot>("TakeScreenShot")
        .field("mTakeActive", &TakeScreenShot::mTakeActive)
        .field("mSumahoSave", &TakeScreenShot::mSumahoSave)
        .operation("TakePicture", &TakeScreenShot::TakePicture)
        .operation("TakeDummy", &TakeScreenShot::TakeDummy)
        .operation("SetTakeActive", &TakeScreenShot::SetTakeActive)
        .operation("CameraRollPermit", &TakeScreenShot::CameraRollPermit);
    // Only the trigger has a name here; the render target, sound source and camera are public
    // members but are not registered as fields.
    pel::ComponentRegistry::global()
        .add<CsItemBoxIconCapture>("CsItemBoxIconCapture")
        .operation("Take", &CsItemBoxIconCapture::Take);
    // mTakeSS is likewise left out, so content cannot set it by name through this entry.
    pel::ComponentRegistry::global()
        .add<CsPhotoControl>("CsPhotoControl")
        .field("Anim", &CsPhotoControl::Anim)
        .field("SSCamera", &CsPhotoControl::SSCamera)
        .field("mCnt", &CsPhotoControl::mCnt)
        .operation("SSButton", &CsPhotoControl::SSButton)
        .operation("SetAnimationFrame", &CsPhotoControl::SetAnimationFrame);
    pel::ComponentRegistry::global().add<CsSSCameraSetting>("CsSSCameraSetting");
    pel::ComponentRegistry::global()
        .add<CsCreateScreenShot>("CsCreateScreenShot")
        .operation("Capture", &CsCreateScreenShot::Capture);
    // The two references are registered, but m_init, m_id and m_time are not: they are running
    // state that the component's own routines maintain.
    pel::ComponentRegistry::global()
        .add<CsWebCamera>("CsWebCamera")
        .field("m_image", &CsWebCamera::m_image)
        .field("m_message", &CsWebCamera::m_message)
        .operation("WebCameraOn", &CsWebCamera::WebCameraOn)
        .operation("WebCameraOn_Out", &CsWebCamera::WebCameraOn_Out)
        .operation("WebCameraOff", &CsWebCamera::WebCameraOff)
        .operation("WebCameraSwitch", &CsWebCamera::WebCameraSwitch);
}

}  // namespace pel::app
