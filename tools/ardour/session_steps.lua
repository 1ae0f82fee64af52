-- Steps the session scripts share; loaded with
--   dofile (os.getenv ("ZARN_ARDOUR_TOOLS") .. "/session_steps.lua")

-- The index of the plug-in's control with this label.
function control_index (plug, name)
	for i = 0, plug:parameter_count () - 1 do
		local port, ok = plug:nth_parameter (i, true)
		if ok and plug:parameter_label (port) == name then return i end
	end
	error ("no control named " .. name)
end

-- Prints "<prefix> <label> <value>" for ReverbTime and ERType, read as a mixer strip reads them.
function print_edited_values (plug, proc, prefix)
	for _, label in ipairs ({ "ReverbTime", "ERType" }) do
		print (string.format ("%s %s %.6f", prefix, label, ARDOUR.LuaAPI.get_processor_param (proc, control_index (plug, label))))
	end
end

-- Rolls the transport from the start for a while and prints the peak the meter
-- saw in each of its channels as "surround peak <channel> <peak>".
function play_and_print_peaks (meter, channels)
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1200000)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	for c = 0, channels - 1 do
		print (string.format ("surround peak %d %.8f", c + 1, ARDOUR.LuaAPI.get_processor_param (meter, c)))
	end
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
end
