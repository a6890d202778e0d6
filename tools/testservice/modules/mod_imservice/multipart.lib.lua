-- multipart/form-data bodies, parsed as they arrive: the data of one named part is written out as
-- it comes, so a body costs its chunks, not its size.
local multipart = {};

local MAX_HEADERS = 16 * 1024; -- the headers of a part, and the line after a delimiter

local function boundary_of(content_type)
	if not content_type or not content_type:lower():match("^%s*multipart/form%-data") then return nil; end
	return content_type:match("boundary=\"([^\"]+)\"") or content_type:match("boundary=([^;%s]+)");
end

local function part_of(headers)
	local disposition = headers:match("[Cc]ontent%-[Dd]isposition:%s*([^\r\n]+)") or "";
	return {
		name = disposition:match("[%s;]name=\"([^\"]*)\"");
		filename = disposition:match("filename=\"([^\"]*)\"");
		content_type = headers:match("[Cc]ontent%-[Tt]ype:%s*([^\r\n]+)");
		size = 0;
	};
end

-- A sink for a body of this content type (nil when it is not multipart/form-data): `write` takes
-- the body's bytes in pieces of any size and writes the data of the first part named `field` to
-- `out` (anything with a write method); false when `out` fails. `finish` answers that part
-- ({ filename, content_type, size }) once the closing delimiter has come, else nil and why.
function multipart.sink(content_type, field, out)
	local boundary = boundary_of(content_type);
	if not boundary then return nil; end
	local marker = "\r\n--" .. boundary;
	-- The body is read as if a line break came before it, so that the first delimiter is found
	-- like the others; what comes before it (the preamble) belongs to no part.
	local pending, state, part, found, malformed = "\r\n", "data", nil, nil, nil;

	local function emit(data)
		if part == found and found and #data > 0 then
			if not out:write(data) then return false; end
			found.size = found.size + #data;
		end
		return true;
	end

	local sink = {};
	function sink:write(data)
		if state == "done" or malformed then return true; end -- the epilogue, or a lost cause
		pending = pending .. data;
		while true do
			if state == "data" then
				local at = pending:find(marker, 1, true);
				if not at then
					-- Everything but what could be the start of a delimiter is the part's.
					local keep = #marker - 1;
					if #pending > keep then
						if not emit(pending:sub(1, #pending - keep)) then return false; end
						pending = pending:sub(#pending - keep + 1);
					end
					return true;
				end
				if not emit(pending:sub(1, at - 1)) then return false; end
				pending, state = pending:sub(at + #marker), "delimiter";
			elseif state == "delimiter" then
				if #pending < 2 then return true; end
				if pending:sub(1, 2) == "--" then
					state, pending = "done", "";
					return true;
				end
				local line_end = pending:find("\r\n", 1, true);
				if not line_end then
					if #pending > MAX_HEADERS then malformed = "a delimiter line is too long"; end
					return true;
				end
				pending, state = pending:sub(line_end + 2), "headers";
			else -- headers, up to the empty line (right away for a part without headers)
				local text = "\r\n" .. pending;
				local headers_end = text:find("\r\n\r\n", 1, true);
				if not headers_end then
					if #pending > MAX_HEADERS then malformed = "the headers of a part are too long"; end
					return true;
				end
				part = part_of(text:sub(3, headers_end - 1));
				if part.name == field and not found then found = part; end
				pending, state = text:sub(headers_end + 4), "data";
			end
		end
	end

	function sink:finish()
		if malformed then return nil, malformed; end
		if state ~= "done" then return nil, "the body ends before its closing delimiter"; end
		if not found then return nil, "no part named " .. field; end
		return { filename = found.filename, content_type = found.content_type, size = found.size };
	end

	return sink;
end

return multipart;
