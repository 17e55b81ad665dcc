// The property map's XML form.
#include "toolkit/VXPropertyMap.h"

// TEMPORARY: replaced by the XML engine
VXString VXPropertyMap::SaveToXML(const VXString& root, bool onlyIfNotEmpty, double version) const {
  (void)root, (void)onlyIfNotEmpty, (void)version;
  return VXString();
}

// TEMPORARY: replaced by the XML engine
bool VXPropertyMap::LoadFromXML(const VXString& text, const VXString& root, double version) {
  (void)text, (void)root, (void)version;
  return false;
}

// TEMPORARY: replaced by the XML engine
void VXPropertyMap::WriteItems(VXXMLDocument& document) const { (void)document; }

// TEMPORARY: replaced by the XML engine
void VXPropertyMap::ReadItems(VXXMLDocument& document) { (void)document; }
