// XML document layer shared by libkelm and libkelm-service.
