/*
 * Supplies neutral defaults for modules that override nothing: arguments are ignored, streams stay
 * untouched, and results are zero or empty text.
 */
#include "core/CIModule.h"

CIModule::CIModule() = default;

int CIModule::setValue(int, float) {
    return 0;
}
float CIModule::getValue(int) {
    return 0.0f;
}
const char* CIModule::getValueText(int) {
    return "";
}
const char* CIModule::getLabelText(int) {
    return "";
}
int CIModule::incrValue(int) {
    return 0;
}
int CIModule::load(CUFile*) {
    return 0;
}
int CIModule::save(CUFile*) {
    return 0;
}
